/*
 * Implements an editable text field: it takes focus, applies the frame's keys to its characters,
 * and draws the caret and selection as child images of the label. Editing works on decoded
 * characters, so caret and anchor are character indices, and the UTF-8 string is rebuilt from them
 * after a change. Focus runs through the event system, whose select and deselect callbacks lead
 * back into the activate and deactivate methods. Label changes only mark the caret as out of date;
 * it is placed later, once the batch of keys is done.
 */
#include "holo/ui/InputField.h"

#include <algorithm>
#include <cmath>

#include "RefRemap.h"
#include "holo/core/Node.h"
#include "holo/core/Time.h"
#include "holo/text/Utf8.h"
#include "holo/ui/Image.h"
#include "holo/ui/Input.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Sprite.h"
#include "holo/ui/Text.h"

namespace holo::ui {

namespace {
bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiAlnum(char32_t c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

// Compares the stored text, not the argument, so a call whose newlines or excess characters are
// stripped back to the old text does not notify.
void InputField::SetText(const std::string& text) {
    const std::string before = m_text;
    SetTextWithoutNotify(text);
    if (m_text != before)
        onValueChanged.Invoke(m_text);
}

void InputField::SetTextWithoutNotify(const std::string& text) {
    std::u32string chars = holo::DecodeUtf8(text);
    if (lineType == LineType::SingleLine)
        std::erase(chars, U'\n');
    // The limit counts code points, not bytes: with a limit of 3, four two-byte letters are cut to
    // three.
    if (characterLimit > 0 && chars.size() > static_cast<std::size_t>(characterLimit))
        chars.resize(static_cast<std::size_t>(characterLimit));
    m_chars = std::move(chars);
    m_text = holo::EncodeUtf8(m_chars);
    // A shorter text must not leave caret or anchor beyond its end, since both are used as indices
    // into m_chars.
    m_caret = std::min(m_caret, m_chars.size());
    m_anchor = std::min(m_anchor, m_chars.size());
    UpdateLabel();
}

void InputField::SetCaretPosition(std::size_t position) {
    m_caret = m_anchor = std::min(position, m_chars.size());
    UpdateCaret();
}

// --- Focus ---

void InputField::ActivateInputField() {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    // When another node is selected, this only asks for the selection. OnSelect then calls in
    // again, this time with the node selected, and that call sets the focus.
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() != node()) {
        es->SetSelectedGameObject(node());  // comes back through OnSelect
        return;
    }
    if (m_focused)
        return;
    m_focused = true;
    // Focus puts the caret at the end. With selectAllOnFocus the anchor goes to 0, which makes the
    // whole text the selection.
    m_caret = m_chars.size();
    m_anchor = selectAllOnFocus ? 0 : m_caret;
    UpdateCaret();
}

void InputField::DeactivateInputField() {
    // Clearing the selection below can call back through OnDeselect, and a listener may do so too.
    // m_ending makes such nested calls return, so onEndEdit fires once.
    if (!m_focused || m_ending)
        return;
    m_ending = true;
    // Focus is dropped before the listeners run, so they find the field already out of editing.
    m_focused = false;
    m_anchor = m_caret;
    UpdateCaret();
    onEndEdit.Invoke(m_text);
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == node())
        es->SetSelectedGameObject(nullptr);
    m_ending = false;
}

void InputField::OnSelect() {
    ActivateInputField();
}

void InputField::OnDeselect() {
    DeactivateInputField();
}

void InputField::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    // Read before activation, so that the tap which gives focus keeps the caret or select-all set
    // there.
    const bool wasFocused = m_focused;
    ActivateInputField();
    // A tap in a field that already has the focus moves the caret there.
    if (wasFocused && m_focused) {
        if (Text* t = textComponent.Get()) {
            Vec2 local;
            if (auto* rt = t->rectTransform();
                rt && RectTransformUtility::ScreenPointToLocalPointInRectangle(
                          *rt, e.position, e.pressEventCamera, local))
                SetCaretPosition(t->CharacterIndexAt(local));
        }
    }
}

void InputField::OnPointerClick(PointerEventData&) {}

// --- Editing ---

bool InputField::Accepts(char32_t c, std::size_t at) const {
    if (c == U'\n' || c == U'\r')
        return lineType == LineType::MultiLineNewline;
    if (c < 0x20)
        return false;
    switch (contentType) {
        case ContentType::IntegerNumber:
            return IsDigit(c) ||
                   (c == U'-' && at == 0 && m_chars.find(U'-') == std::u32string::npos);
        case ContentType::DecimalNumber:
            return IsDigit(c) ||
                   (c == U'-' && at == 0 && m_chars.find(U'-') == std::u32string::npos) ||
                   (c == U'.' && m_chars.find(U'.') == std::u32string::npos);
        case ContentType::Alphanumeric:
            return IsAsciiAlnum(c);
        case ContentType::Standard:
        case ContentType::Password:
            return true;
    }
    return true;
}

// Leaves the string, label and listeners alone; callers must follow up with Changed. Without a
// selection it erases nothing.
void InputField::DeleteSelection() {
    const std::size_t lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
    m_chars.erase(lo, hi - lo);
    m_caret = m_anchor = lo;
}

// Takes characters one by one, skipping refused ones and keeping the rest: "1a2" pasted into an
// empty integer field gives "12". Listeners hear once at the end, however many characters went in.
void InputField::Insert(std::u32string_view chars) {
    bool changed = false;
    for (char32_t c : chars) {
        if (c == U'\r')
            c = U'\n';
        if (HasSelection()) {
            // Replacing a selection with a character it refuses keeps the selection.
            if (!Accepts(c, std::min(m_anchor, m_caret)))
                continue;
            DeleteSelection();
            changed = true;
        }
        // Asked again because deleting a selection may have changed both the text and the caret.
        if (!Accepts(c, m_caret))
            continue;
        if (characterLimit > 0 && m_chars.size() >= static_cast<std::size_t>(characterLimit))
            continue;
        m_chars.insert(m_chars.begin() + static_cast<std::ptrdiff_t>(m_caret), c);
        // The anchor follows the caret, so nothing is selected and the next character lands after
        // this one.
        m_anchor = ++m_caret;
        changed = true;
    }
    if (changed)
        Changed(true);
}

void InputField::Backspace() {
    if (HasSelection()) {
        DeleteSelection();
    } else {
        // At the start of the text there is nothing to remove, and listeners are not called.
        if (m_caret == 0)
            return;
        m_chars.erase(m_caret - 1, 1);
        m_anchor = --m_caret;
    }
    Changed(true);
}

void InputField::Delete() {
    if (HasSelection()) {
        DeleteSelection();
    } else {
        if (m_caret >= m_chars.size())
            return;
        // The caret stays put as the text after it closes up: "abc" with the caret at 1 becomes
        // "ac", still at 1.
        m_chars.erase(m_caret, 1);
    }
    Changed(true);
}

// m_chars is the master copy. Every edit has to come through here, or m_text and the label fall
// behind it.
void InputField::Changed(bool notify) {
    m_text = holo::EncodeUtf8(m_chars);
    UpdateLabel();
    if (notify)
        onValueChanged.Invoke(m_text);
}

void InputField::OnUpdateSelected() {
    if (!m_focused || !IsInteractable())
        return;
    for (const KeyEvent& k : Input::Keys()) {
        if (!m_focused)
            break;  // Enter ended editing; later keys are not ours
        if (k.isText) {
            if (!readOnly)
                Insert(k.text);
            continue;
        }
        switch (k.key) {
            case Key::Backspace:
                if (!readOnly)
                    Backspace();
                break;
            case Key::Delete:
                if (!readOnly)
                    Delete();
                break;
            case Key::Left:
                // With a selection, the arrows jump to its edge instead of stepping: anchor 5 and
                // caret 2 give 2 for Left and 5 for Right.
                SetCaretPosition(HasSelection() ? std::min(m_anchor, m_caret)
                                                : (m_caret > 0 ? m_caret - 1 : 0));
                break;
            case Key::Right:
                // The step past the last character is clamped in SetCaretPosition.
                SetCaretPosition(HasSelection() ? std::max(m_anchor, m_caret) : m_caret + 1);
                break;
            case Key::Home:
                SetCaretPosition(0);
                break;
            case Key::End:
                SetCaretPosition(m_chars.size());
                break;
            case Key::Enter:
                if (lineType == LineType::MultiLineNewline && !readOnly)
                    Insert(U"\n");
                else
                    DeactivateInputField();
                break;
            case Key::Escape:
                DeactivateInputField();
                break;
        }
    }
    if (m_caretDirty)
        UpdateCaret();
}

// --- Display ---

void InputField::UpdateLabel() {
    if (Text* t = textComponent.Get()) {
        // Typed text is shown as typed: no markup.
        t->richText = false;
        // One asterisk per character, not per byte, keeps caret indices valid for the masked
        // label.
        if (contentType == ContentType::Password)
            t->SetText(std::string(m_chars.size(), '*'));
        else
            t->SetText(m_text);
    }
    if (Graphic* p = placeholder.Get())
        p->SetEnabled(m_chars.empty());
    // Placing the caret lays the text out; a paste of many characters does that once, after
    // the last of them.
    m_caretDirty = true;
}

void InputField::UpdateCaret() {
    m_caretDirty = false;
    Text* t = textComponent.Get();
    if (!t || !t->node())
        return;
    // Creates the image on first use and stores it in the ref; later calls return the same one, so
    // nodes do not pile up.
    auto ensure = [&](Ref<Image>& ref, const char* name, bool first) -> Image* {
        if (Image* img = ref.Get())
            return img;
        Node* n = t->node()->CreateChild(name);
        auto* rt = n->AddComponent<RectTransform>();
        auto* textRt = t->rectTransform();
        // Anchoring at the text's pivot lets the rectangles from CaretRect and SelectionRects be
        // used directly as anchored positions.
        const Vec2 origin = textRt ? textRt->pivot() : Vec2(0.5f);
        rt->SetAnchors(origin, origin);
        rt->SetPivot(Vec2(0.0f));
        auto* img = n->AddComponent<Image>();
        // The raycaster skips such images, so a tap on the caret or selection is not caught by
        // them.
        img->raycastTarget = false;
        img->SetSprite(Sprite::Find("UI/White"));
        // Selection pieces go in front of the other siblings in the child list, while the caret
        // stays after them.
        if (first)
            n->SetAsFirstSibling();
        ref = img;
        return img;
    };
    if (!m_focused) {
        if (Image* c = m_caretImage.Get())
            c->node()->SetActive(false);
        for (Ref<Image>& piece : m_selectionImages)
            if (Image* s = piece.Get())
                s->node()->SetActive(false);
        return;
    }
    Image* caret = ensure(m_caretImage, "Caret", false);
    caret->color = caretColor;
    caret->node()->SetActive(true);
    const Rect cr = t->CaretRect(m_caret);
    auto* crt = caret->node()->GetComponent<RectTransform>();
    crt->SetAnchoredPosition(Vec2(cr.x - 1.0f, cr.y));
    // The caret is a twelfth of the font size wide but at least 3: size 24 gives 3, size 60 gives
    // 5.
    crt->SetSizeDelta(Vec2(std::max(3.0f, t->fontSize / 12.0f), cr.height));

    // The selection is a logical range; in mixed-direction text it shows as several pieces.
    std::vector<Rect> pieces;
    if (HasSelection())
        pieces = t->SelectionRects(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret));
    if (m_selectionImages.size() < pieces.size())
        m_selectionImages.resize(pieces.size());
    // The image list grows but does not shrink. Images beyond the current number of pieces are
    // hidden and used again later.
    for (std::size_t k = 0; k < m_selectionImages.size(); ++k) {
        if (k >= pieces.size()) {
            if (Image* s = m_selectionImages[k].Get())
                s->node()->SetActive(false);
            continue;
        }
        Image* sel = ensure(m_selectionImages[k], "Selection", true);
        sel->color = selectionColor;
        sel->node()->SetActive(true);
        auto* srt = sel->node()->GetComponent<RectTransform>();
        srt->SetAnchoredPosition(Vec2(pieces[k].x, pieces[k].y));
        srt->SetSizeDelta(Vec2(pieces[k].width, pieces[k].height));
    }
}

// Catches label changes made outside key handling, such as SetText from other code.
void InputField::LateUpdate() {
    if (m_caretDirty)
        UpdateCaret();
    Image* caret = m_caretImage.Get();
    if (!caret || !m_focused)
        return;
    // Blink on game time so recordings and screenshots are repeatable.
    const double phase = std::fmod(Time::time, 1.0);
    caret->SetEnabled(HasSelection() ? false : phase < 0.5);
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    UpdateLabel();
}

// Editing ends first, so onEndEdit fires and the selection is given up before the base class shuts
// down.
void InputField::OnDisable() {
    DeactivateInputField();
    Selectable::OnDisable();
}

// Points the refs at the copy's own nodes; left alone, the copy would write into the original's
// label. Focus and listeners are not carried over.
void InputField::OnCloned(const CloneMap& map) {
    Selectable::OnCloned(map);
    textComponent = detail::Remap(textComponent, map);
    placeholder = detail::Remap(placeholder, map);
    m_caretImage = detail::Remap(m_caretImage, map);
    for (Ref<Image>& piece : m_selectionImages) piece = detail::Remap(piece, map);
    m_focused = false;
    onValueChanged.RemoveAllListeners();
    onEndEdit.RemoveAllListeners();
}

}  // namespace holo::ui
