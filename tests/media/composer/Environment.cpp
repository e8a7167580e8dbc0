/*
 * Registers the shared headless device during static initialization; GoogleTest owns it.
 */
#include "SceneSupport.h"

static auto* const g_device = ::testing::AddGlobalTestEnvironment(new holo::test::HeadlessDevice);
