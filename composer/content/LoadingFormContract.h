// What the content loaders ask of the loading form (UIFormId::CommonLoadingForm). The form
// itself is a screen of its own; it implements this so downloads can show their progress and
// know whether they may close it.
#pragma once

namespace holostage {

class ILoadingForm {
public:
    virtual ~ILoadingForm() = default;
    // Download progress, 0..1.
    virtual void OnLoading(float value) = 0;
    // True in loading mode; false while the form records a video, when loaders leave it open.
    virtual bool IsLoadingMode() const = 0;
};

}  // namespace holostage
