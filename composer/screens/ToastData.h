// The user data of the confirmation notice: its text and what each button does.
#pragma once

#include <functional>
#include <string>

namespace holostage {

struct ToastData {
    std::string content;
    std::function<void()> confirmAction;
    std::function<void()> cancelAction;
    // The buttons' captions when not the layout's own ("Cancel", "Confirm").
    std::string confirmCaption;
    std::string cancelCaption;
    // Whether confirming destroys something (its caption then red, else in the accent).
    bool destructive = true;
};

}  // namespace holostage
