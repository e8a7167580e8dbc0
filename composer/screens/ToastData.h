// The user data of the confirmation notice: its text and what each button does.
#pragma once

#include <functional>
#include <string>

namespace holostage {

struct ToastData {
    std::string content;
    std::function<void()> confirmAction;
    std::function<void()> cancelAction;
};

}  // namespace holostage
