// Makes a composer component usable by name in layout files:
//   HOLO_LAYOUT_COMPONENT(FreeCreateForm);   // in FreeCreateForm.cpp
// The component is added with its default state; a type with settings registers its own
// factory through holo::ui::RegisterLayoutComponent.
#pragma once

#include <holo/ui/Layout.h>

#define HOLO_LAYOUT_COMPONENT_CAT2(a, b) a##b
#define HOLO_LAYOUT_COMPONENT_CAT(a, b) HOLO_LAYOUT_COMPONENT_CAT2(a, b)
#define HOLO_LAYOUT_COMPONENT(Type)                                                              \
    static const bool HOLO_LAYOUT_COMPONENT_CAT(s_layout_, __COUNTER__) = [] {                      \
        ::holo::ui::RegisterLayoutComponent(#Type, [](::holo::Node& node, const ::holo::Json&,        \
                                                  ::holo::ui::LayoutContext&) { node.AddComponent<Type>(); }); \
        return true;                                                                             \
    }()
