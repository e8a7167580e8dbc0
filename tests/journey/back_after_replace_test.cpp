// Back on the free creation screen after the edit panel's Replace: the next pick from the host's
// library adds a new item beside the old one, for both kinds whose Replace goes to the host.
#include <gtest/gtest.h>

#include "JourneyFixture.h"
#include "entities/EffectEntity.h"
#include "entities/ModelEntity.h"
#include "screens/CommonButtonForm.h"
#include "screens/FreeCreateForm.h"

using namespace holostage;
using holostage::test::Journey;

namespace {

class BackAfterReplace : public Journey {
public:
    bool Render() override { return false; }
    // Shown items of one kind whose content has arrived.
    template <class T>
    std::vector<T*> Loaded() {
        std::vector<T*> out;
        for (T* e : Items<T>())
            if (e->Available() && ContentArrived(e))
                out.push_back(e);
        return out;
    }
    template <class T>
    void AfterReplaceBackAddsANewOne(const std::function<void(int)>& pick) {
        pick(0);
        ASSERT_TRUE(FramesUntil([&] { return Loaded<T>().size() == 1u && Tracks() == 1u; }, 900));
        T* first = Loaded<T>()[0];
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm,
                                std::any(holo::Ref<EntityObject>(first)));
        Frames(3);
        auto* panel =
            UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
        ASSERT_NE(panel, nullptr);
        panel->ReplaceBtn();  // asks the host for a replacement; the user backs out instead
        panel->Close();
        Frames(3);
        UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm)
            ->BackButton();
        pick(1);
        ASSERT_TRUE(FramesUntil([&] { return Loaded<T>().size() == 2u && Tracks() == 2u; }, 900))
            << "the pick after Back adds an item instead of replacing the first";
        EXPECT_TRUE(first->Available()) << "the first item stays";
    }
};

}  // namespace

TEST_F(BackAfterReplace, ThePickAfterBackAddsAModel) {
    const char* packages[] = {"models/robot.zip", "models/lantern.zip"};
    const char* ids[] = {"64", "65"};
    AfterReplaceBackAddsANewOne<ModelEntity>([&](int i) { SelectModel(ids[i], packages[i]); });
}

TEST_F(BackAfterReplace, ThePickAfterBackAddsAnEffect) {
    const char* bundles[] = {"assets/Android/effects/halo", "assets/Android/effects/sparkle.ab"};
    const char* ids[] = {"647", "648"};
    AfterReplaceBackAddsANewOne<EffectEntity>([&](int i) { SelectEffect(ids[i], bundles[i]); });
}
