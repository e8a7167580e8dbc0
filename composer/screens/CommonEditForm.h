// The volumetric-text editor: words, colour and font of one VTextEntity, pushed to it live.
// Confirming a new text places it on its path and timeline (an empty one is discarded);
// confirming an existing one puts it back to its committed place, or removes it when its
// words were emptied.
#pragma once

#include "entities/VTextEntity.h"
#include "screens/TextEditForm.h"

namespace holostage {

class CommonEditForm : public TextEditForm {
    HOLO_COMPONENT(CommonEditForm)
public:
    holo::Ref<VTextEntity> mEntity;
    std::function<void(const std::string&)> VTextOnContentChanged;
    std::function<void(const holo::Color&)> VTextOnColorChanged;
    std::function<void(int)> VTextOnFontChanged;

    void OnInit(const std::any& userData) override;
    // User data: the VTextEntity (as holo::Ref<EntityObject> or a pointer); anything else is
    // ignored.
    void OnOpen(const std::any& userData) override;

    void SetUpVText() { PushWorkingValues(); }
    void ConfirmBtn();

protected:
    void CallContent(const std::string& text) override {
        if (VTextOnContentChanged)
            VTextOnContentChanged(text);
    }
    void CallColor(const holo::Color& colour) override {
        if (VTextOnColorChanged)
            VTextOnColorChanged(colour);
    }
    void CallFont(int index) override {
        if (VTextOnFontChanged)
            VTextOnFontChanged(index);
    }

private:
    void InitComponent();
    void ClearCallbacks();
};

}  // namespace holostage
