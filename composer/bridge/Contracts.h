// What the command receiver needs from screens and items of the template mode. The template
// screen and the template entity implement these.
#pragma once

namespace holostage {

class ITemplateScreen {
public:
    virtual ~ITemplateScreen() = default;
    // Shows the template the command receiver remembers.
    virtual void ShowTemplate() = 0;
};

class ITemplateModel {
public:
    virtual ~ITemplateModel() = default;
    // Unloads the template's content node.
    virtual void UnLoadModel() = 0;
};

}  // namespace holostage

namespace holostage {

class ITemplateReplay {
public:
    virtual ~ITemplateReplay() = default;
    // Animation and videos of the template back to time 0.
    virtual void RePlay() = 0;
};

}  // namespace holostage
