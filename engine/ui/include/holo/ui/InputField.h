// A text input: shows its text in a Text child (the placeholder while empty), takes the focus
// when tapped and edits from key input while focused (characters, backspace, delete, caret
// keys, Enter).
//
// Events: onValueChanged after every change of the text (one per typed character), and
// onEndEdit with the text when editing ends (Enter on a single-line field, Escape, or the focus
// moving away). Focusing selects all the text, so typing replaces it. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "holo/core/Signal.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

class Text;
class Image;

class InputField : public Selectable,
                   public IPointerClickHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IUpdateSelectedHandler {
    HOLO_COMPONENT(InputField)
public:
    enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password };
    enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };

    Signal<const std::string&> onValueChanged;
    Signal<const std::string&> onEndEdit;
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;
    // Most characters the text may hold; 0 is no limit.
    int characterLimit = 0;
    bool readOnly = false;
    bool selectAllOnFocus = true;
    Color caretColor{0.0f, 0.34f, 0.996f, 1.0f};
    Color selectionColor{0.0f, 0.34f, 0.996f, 0.3f};

    const std::string& text() const { return m_text; }
    // Replaces the text (cut to the limit) and tells onValueChanged when it changed.
    void SetText(const std::string& text);
    void SetTextWithoutNotify(const std::string& text);

    bool isFocused() const { return m_focused; }
    // Takes the focus (selecting this field in the event system).
    void ActivateInputField();
    // Ends editing: tells onEndEdit and drops the focus.
    void DeactivateInputField();

    // Caret between characters, 0..length in characters.
    std::size_t caretPosition() const { return m_caret; }
    void SetCaretPosition(std::size_t position);
    // Start and end of the selection (equal when nothing is selected).
    std::size_t selectionAnchor() const { return m_anchor; }

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnUpdateSelected() override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnCloned(const CloneMap& map) override;

private:
    void Insert(std::u32string_view chars);
    void Backspace();
    void Delete();
    bool HasSelection() const { return m_anchor != m_caret; }
    void DeleteSelection();
    bool Accepts(char32_t c, std::size_t at) const;
    void Changed(bool notify);
    void UpdateLabel();
    void UpdateCaret();

    std::string m_text;
    std::u32string m_chars;
    std::size_t m_caret = 0;
    std::size_t m_anchor = 0;
    bool m_focused = false;
    bool m_ending = false;
    bool m_caretDirty = false;
    Ref<Image> m_caretImage;
    // One piece per line and visual run of the selection.
    std::vector<Ref<Image>> m_selectionImages;
};

}  // namespace holo::ui
