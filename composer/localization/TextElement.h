// A localized label: shows the current language's text for its id, followed by a suffix.
#pragma once

#include <string>

#include <holo/core/Component.h>

namespace holo::ui {
class Text;
}

namespace holostage {

class ILocalization {
public:
    virtual ~ILocalization() = default;
    virtual const std::string& Id() const = 0;
    virtual void SetLanguage() = 0;
};

class TextElement : public holo::Component, public ILocalization {
    HOLO_COMPONENT(TextElement)
public:
    TextElement() = default;
    explicit TextElement(std::string id) : _id(std::move(id)) {}

    const std::string& Id() const override { return _id; }
    void SetId(std::string id);
    // Sets the id without refreshing (templates, before the label exists).
    void SetIdSilently(std::string id) { _id = std::move(id); }
    void SetIndex(int id);
    void SetLanguage() override;
    void Addpend(std::string append) { AppendString = std::move(append); }

    holo::ui::Text* TextLabel();
    void SetTextLabel(holo::ui::Text* label) { _textLabel = label; }

    std::string AppendString;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;

private:
    std::string _id;
    holo::ui::Text* _textLabel = nullptr;
};

}  // namespace holostage
