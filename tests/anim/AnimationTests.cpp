/*
 * Checks keyframe sampling, clip playback on nodes, easing curves and position tweens against
 * values worked out by hand. The sampling and easing tests call the functions directly. The
 * fixture's tests build nodes in a fresh engine whose simulated time step is fixed, advance it
 * with Tick or RunFrames, and then read the poses that result. Elapsed time is therefore the
 * number of frames times the step, and expected positions follow from the clip's or tween's keys.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "holo/anim/Animation.h"
#include "holo/anim/Tween.h"
#include "holo/core/Engine.h"
#include "holo/core/Time.h"

namespace holo {
namespace {

std::shared_ptr<AnimationClip> SlideClip(const std::string& name = "Slide") {
    // "object" moves from x = 0 at t = 0 to x = 4 at t = 2; the root turns 90 degrees about y.
    auto clip = std::make_shared<AnimationClip>(name);
    // Linear keys make x = 2t, the source of the expected positions below: 0.25 s gives 0.5 and 1
    // s gives 2.
    clip->AddPositionTrack("object", {0.0f, 2.0f}, {{0, 0, 0}, {4, 0, 0}});
    clip->AddRotationTrack("", {0.0f, 2.0f}, {IdentityQuat(), AngleAxis(90, {0, 1, 0})});
    return clip;
}

TEST(AnimationClip, TracksInterpolateAndHoldTheirEnds) {
    AnimationClip clip;
    clip.AddPositionTrack("a", {1.0f, 3.0f}, {{0, 0, 0}, {2, 4, 6}});
    clip.AddScaleTrack("a", {0.0f, 1.0f, 2.0f}, {{1, 1, 1}, {2, 2, 2}, {5, 5, 5}},
                       Interpolation::Step);
    // The length is the later of the two tracks' last keys: 3 from the position track, not 2 from
    // the scale track.
    EXPECT_FLOAT_EQ(clip.Length(), 3.0f);
    const AnimationTrack& pos = clip.Tracks()[0];
    const AnimationTrack& scale = clip.Tracks()[1];
    struct Case {
        float t;
        Vec3 position, scale;
    };
    // At t = 1.5 the position is a quarter of the way from its key at 1 to its key at 3, hence
    // {0.5, 1, 1.5}. At t = 2 the step track already shows the key that starts there.
    const Case cases[] = {
        {0.0f, {0, 0, 0}, {1, 1, 1}},  // before the first position key: its value
        {2.0f, {1, 2, 3}, {5, 5, 5}},  // half way; step holds each key until the next
        {1.5f, {0.5f, 1, 1.5f}, {2, 2, 2}},
        {9.0f, {2, 4, 6}, {5, 5, 5}},  // after the last key: its value
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(glm::distance(pos.SampleVector(c.t), c.position), 0.0f, 1e-5f) << "t=" << c.t;
        EXPECT_NEAR(glm::distance(scale.SampleVector(c.t), c.scale), 0.0f, 1e-5f) << "t=" << c.t;
    }
}

TEST(AnimationClip, RotationsTakeTheShortWayAndUnsortedKeysAreSorted) {
    AnimationClip clip;
    // The later key is given first. Sorting must move each rotation along with its time, so that t
    // = 1 lies half way from identity to 90 degrees.
    clip.AddRotationTrack("", {2.0f, 0.0f}, {AngleAxis(90, {0, 0, 1}), IdentityQuat()});
    const Quat half = clip.Tracks()[0].SampleRotation(1.0f);
    EXPECT_NEAR(glm::degrees(glm::angle(half)), 45.0f, 1e-3f);
    const Vec3 axis = glm::axis(half);
    // The absolute value accepts an axis along +z or -z; only the line of rotation is checked
    // here.
    EXPECT_NEAR(std::abs(axis.z), 1.0f, 1e-4f);
}

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineOptions options;
        // A quarter second is exact in binary, so summed frame times carry no rounding error; one
        // tick moves x by 0.5.
        options.simulatedDelta = 0.25;
        engine = std::make_unique<Engine>(options);
    }
    // A root with an "object" child, carrying an Animation with SlideClip as default.
    Animation* MakeAnimated(bool playAutomatically = true) {
        root = engine->CreateNode("Path");
        object = root->CreateChild("object");
        auto* anim = root->AddComponent<Animation>();
        anim->playAutomatically = playAutomatically;
        anim->SetClip(SlideClip());
        return anim;
    }
    float X() const { return object->LocalPosition().x; }

    std::unique_ptr<Engine> engine;
    // Both stay null until MakeAnimated runs. A test that replaces the engine must call it again
    // before using them or X().
    Node* root = nullptr;
    Node* object = nullptr;
};

TEST_F(AnimationTest, DefaultClipPlaysByItselfAndSamplesOncePerFrame) {
    MakeAnimated();
    engine->Tick();  // t = 0.25
    EXPECT_NEAR(X(), 0.5f, 1e-5f);
    engine->RunFrames(3);  // t = 1.0
    EXPECT_NEAR(X(), 2.0f, 1e-5f);
    EXPECT_NEAR(glm::degrees(glm::angle(root->LocalRotation())), 45.0f, 1e-3f);
}

TEST_F(AnimationTest, WithoutPlayAutomaticallyNothingMovesUntilPlay) {
    Animation* anim = MakeAnimated(false);
    engine->RunFrames(2);
    EXPECT_EQ(X(), 0.0f);
    EXPECT_FALSE(anim->IsPlaying());
    // The two idle frames do not count towards the clip, and the failed Play of an unknown name
    // leaves "Slide" running: the next tick shows 0.25 s, x = 0.5.
    EXPECT_TRUE(anim->Play("Slide"));
    EXPECT_FALSE(anim->Play("Missing"));
    engine->Tick();
    EXPECT_NEAR(X(), 0.5f, 1e-5f);
}

TEST_F(AnimationTest, WrapModesDecideWhatFollowsTheEnd) {
    struct Case {
        WrapMode mode;
        int frames;  // of 0.25 s; the clip lasts 2 s
        float x;
        bool playing;
        float stateTime;
    };
    const Case cases[] = {
        {WrapMode::Once, 9, 4.0f, false, 0.0f},          // ends on its last pose, stopped, rewound
        {WrapMode::Loop, 9, 0.5f, true, 2.25f},          // 2.25 s shows 0.25 s
        {WrapMode::PingPong, 10, 3.0f, true, 2.5f},      // 2.5 s shows 1.5 s, on the way back
        {WrapMode::ClampForever, 12, 4.0f, true, 3.0f},  // holds the last pose, still playing
    };
    for (const Case& c : cases) {
        // Destroys the old engine first; SetUp alone would build the new one while the old still
        // exists.
        engine.reset();
        SetUp();
        Animation* anim = MakeAnimated();
        anim->SetWrapMode(c.mode);
        engine->RunFrames(c.frames);
        AnimationState* s = anim->GetState("Slide");
        EXPECT_NEAR(X(), c.x, 1e-4f) << "mode " << int(c.mode);
        EXPECT_EQ(anim->IsPlaying(), c.playing) << "mode " << int(c.mode);
        // The state's time is not folded into the clip's length: looping reads 2.25, not 0.25.
        // Only Once goes back to 0.
        EXPECT_NEAR(s->time, c.stateTime, 1e-4f) << "mode " << int(c.mode);
    }
}

TEST_F(AnimationTest, AStoppedClockFollowsTheNormalizedTimeItIsGiven) {
    // The timeline scrubs path clips this way; reaching either end must not end the clip.
    for (WrapMode mode : {WrapMode::Once, WrapMode::Loop, WrapMode::ClampForever}) {
        engine.reset();
        SetUp();
        Animation* anim = MakeAnimated();
        anim->SetWrapMode(mode);
        AnimationState* state = anim->GetState(anim->clip()->name);
        // With speed 0 a tick adds no time, so the pose depends only on the normalized time set
        // before it.
        state->speed = 0.0f;
        for (float p : {0.75f, 0.1f, 1.0f, 0.5f, 0.0f, 1.0f}) {
            state->SetNormalizedTime(p);
            engine->Tick();
            // Progress 1 must show the end pose, x = 4, even in Loop mode, where wrapping would
            // give 0. The 0.5 that follows an end proves the clip still responds.
            EXPECT_NEAR(X(), 4.0f * p, 1e-4f) << "mode " << int(mode) << " progress " << p;
            EXPECT_NEAR(state->normalizedTime(), p, 1e-6f);
        }
        EXPECT_TRUE(anim->IsPlaying());
    }
    // Uses the nodes from the loop's last round. A Ref can be tested after its target is gone,
    // which a plain pointer cannot.
    Ref<AnimationState> state(root->GetComponent<Animation>()->GetState("Slide"));
    Node::Destroy(root);
    engine->Tick();
    EXPECT_FALSE(state) << "a state reads empty once its animation is gone";
}

TEST_F(AnimationTest, FixedCaptureRateAdvancesExactlyOneFramePerTick) {
    Animation* anim = MakeAnimated();
    anim->SetWrapMode(WrapMode::ClampForever);
    // Takes precedence over the engine's simulated step: 30 ticks of 1/30 s make 1 s, where steps
    // of 0.25 s would make 7.5 s.
    Time::captureFramerate = 30;
    engine->RunFrames(30);
    // The rate is static and outlives this engine, so it is cleared before another test can tick
    // with it.
    Time::captureFramerate = 0;
    EXPECT_NEAR(anim->GetState("Slide")->time, 1.0f, 1e-5f);
    EXPECT_NEAR(X(), 2.0f, 1e-4f);
}

TEST_F(AnimationTest, AnInstantiatedCopyAnimatesItsOwnNodes) {
    MakeAnimated(false);
    // The copy's "object" track must resolve below the copy. Play without a name starts the
    // default clip, and 4 frames make 1 s, so x is 2.
    Node* copy = Node::Instantiate(*root, nullptr, engine.get());
    copy->GetComponent<Animation>()->Play();
    engine->RunFrames(4);
    EXPECT_EQ(X(), 0.0f) << "the original stays";
    EXPECT_NEAR(copy->Find("object")->LocalPosition().x, 2.0f, 1e-4f);
}

TEST(Easing, EndsAreFixedAndCurvesBend) {
    for (Ease e :
         {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::InCubic, Ease::OutCubic,
          Ease::InOutCubic, Ease::InSine, Ease::OutSine, Ease::InOutSine, Ease::OutBack}) {
        EXPECT_NEAR(Evaluate(e, 0.0f), 0.0f, 1e-6f) << int(e);
        EXPECT_NEAR(Evaluate(e, 1.0f), 1.0f, 1e-6f) << int(e);
    }
    EXPECT_LT(Evaluate(Ease::InQuad, 0.5f), 0.5f);
    EXPECT_GT(Evaluate(Ease::OutQuad, 0.5f), 0.5f);
    EXPECT_NEAR(Evaluate(Ease::InOutQuad, 0.5f), 0.5f, 1e-6f);
}

TEST_F(AnimationTest, MoveYReachesItsTargetInWorldSpace) {
    engine->SetSimulatedDelta(0.1);
    Node* parent = engine->CreateNode("Parent");
    parent->SetLocalPosition({0, 10, 0});
    parent->SetLocalScale({2, 2, 2});
    Node* panel = parent->CreateChild("Panel");
    panel->SetLocalPosition({1, 0, 0});
    int completed = 0;
    // The target is a world height. The panel starts at world y = 10, so after 0.2 of 0.5 s it is
    // at 10 - 6 * 0.4 = 7.6. It ends at 4, which is local y = -3 under the parent's offset and
    // scale.
    Tweens::MoveY(*panel, 4.0f, 0.5f, Ease::Linear)->OnComplete([&] { ++completed; });
    engine->RunFrames(2);
    EXPECT_NEAR(panel->Position().y, 10.0f + (4.0f - 10.0f) * 0.4f, 1e-4f);
    engine->RunFrames(5);
    EXPECT_NEAR(panel->Position().y, 4.0f, 1e-4f);
    EXPECT_NEAR(panel->Position().x, 2.0f, 1e-4f) << "only y moves";
    // Seven frames ran for a five-frame tween, so a callback repeated after the end would be
    // counted.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(AnimationTest, ASecondMoveReplacesTheFirstAndDeadNodesEndTheirTweens) {
    engine->SetSimulatedDelta(0.1);
    Node* a = engine->CreateNode("A");
    Ref<Tween> first = Tweens::MoveY(*a, 100.0f, 1.0f);
    engine->Tick();
    Tweens::MoveY(*a, -1.0f, 0.2f, Ease::Linear);
    // The first tween ends as soon as the second is made, with no tick between; otherwise both
    // would write y.
    EXPECT_FALSE(first->IsActive());
    engine->RunFrames(3);
    EXPECT_NEAR(a->Position().y, -1.0f, 1e-4f);

    Node* b = engine->CreateNode("B");
    bool completed = false;
    Tweens::MoveY(*b, 5.0f, 1.0f)->OnComplete([&] { completed = true; });
    Node::Destroy(b);
    // 1.2 s is longer than the tween's 1 s, so a completion would have shown by now if the dead
    // node's tween had kept running.
    engine->RunFrames(12);
    EXPECT_FALSE(completed);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
}  // namespace holo
