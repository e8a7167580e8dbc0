/*
 * Builds small node trees in an engine and checks lookup, transforms, component callbacks,
 * destruction and cloning. The life-cycle tests share one device: a component that writes its
 * callbacks into a list of strings owned by the test, so their order can be compared as a whole.
 * Callbacks caused by AddComponent and SetActive are checked as soon as those calls return, while
 * Start, Update and the effects of Destroy are checked after Engine::Tick has run a frame.
 */
#include <gtest/gtest.h>

#include <holo/core/Engine.h>
#include <holo/core/Time.h>

using namespace holo;

namespace {

// Records every life-cycle call into a shared journal.
class Probe : public Component {
    HOLO_COMPONENT(Probe)
public:
    // Both arguments have defaults so that AddComponent<Probe>() works in tests that need a
    // component but no journal.
    explicit Probe(std::vector<std::string>* journal = nullptr, std::string tag = "p")
        : m_journal(journal), m_tag(std::move(tag)) {}
    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void Start() override { Log("Start"); }
    // Counted instead of logged, so journal.back() still names the last life-cycle call after a
    // Tick.
    void Update() override { ++updates; }
    void OnDisable() override { Log("OnDisable"); }
    void OnDestroy() override { Log("OnDestroy"); }
    int updates = 0;

private:
    void Log(const char* what) {
        if (m_journal) m_journal->push_back(m_tag + ":" + what);
    }
    // Borrowed from the test, and null when nothing is to be recorded.
    std::vector<std::string>* m_journal;
    std::string m_tag;
};

}  // namespace

TEST(NodeHierarchy, FindsByPathAndKeepsChildOrder) {
    Engine engine;
    Node* root = engine.CreateNode("Root");
    Node* panel = root->CreateChild("Panel");
    panel->CreateChild("Button_Back");
    panel->CreateChild("Button_Ok");
    // Node::Find takes a path below the node it is called on, while Engine::FindNode starts with
    // the root's own name. Children are indexed in creation order, so Button_Back is 0 and
    // Button_Ok is 1.
    EXPECT_EQ(root->Find("Panel/Button_Ok"), panel->Child(1));
    EXPECT_EQ(engine.FindNode("Root/Panel/Button_Back"), panel->Child(0));
    EXPECT_EQ(root->Find("Panel/Missing"), nullptr);
    EXPECT_EQ(panel->Child(1)->Path(), "Root/Panel/Button_Ok");
    panel->Child(1)->SetSiblingIndex(0);
    EXPECT_EQ(panel->Child(0)->Name(), "Button_Ok");
}

TEST(NodeTransform, WorldFollowsParentAndReparentKeepsWorldPose) {
    Engine engine;
    Node* parent = engine.CreateNode("Parent");
    parent->SetLocalPosition({1, 2, 3});
    parent->SetLocalRotation(Euler(0, 90, 0));
    parent->SetLocalScale({2, 2, 2});
    Node* child = parent->CreateChild("Child");
    child->SetLocalPosition({0, 0, 1});
    // +z rotated 90 degrees about y points along +x; scaled by 2.
    EXPECT_NEAR(child->Position().x, 3.0f, 1e-5);
    // The rotated offset (2, 0, 0) adds nothing to z, so the parent's 3 remains; the full position
    // is (3, 2, 3).
    EXPECT_NEAR(child->Position().z, 3.0f, 1e-5);
    Node* other = engine.CreateNode("Other");
    const Vec3 before = child->Position();
    child->SetParent(other);
    EXPECT_NEAR(glm::distance(child->Position(), before), 0.0f, 1e-5);
    // The scale of 2 came from the old parent, so the child's own local scale must take it over to
    // keep its world size.
    EXPECT_NEAR(child->LocalScale().x, 2.0f, 1e-5);
}

TEST(NodeTransform, EulerAnglesRoundTrip) {
    const Vec3 cases[] = {{10, 20, 30}, {0, 270, 0}, {300, 45, 10}, {0, 0, 180}};
    for (const Vec3& e : cases) {
        const Quat q = Euler(e);
        // The angles themselves are not compared, because different triples can describe one
        // rotation. The quaternions q and -q are also the same rotation, hence the absolute dot
        // product.
        const Quat back = Euler(EulerAngles(q));
        EXPECT_NEAR(std::abs(glm::dot(q, back)), 1.0f, 1e-4) << e.x << "," << e.y << "," << e.z;
    }
}

TEST(ComponentLifecycle, RunsInOrderAndFollowsActivation) {
    // Declared before the engine and therefore destroyed after it, so a probe can still log while
    // the engine is torn down.
    std::vector<std::string> journal;
    Engine engine;
    Node* node = engine.CreateNode("N");
    auto* probe = node->AddComponent<Probe>(&journal);
    EXPECT_EQ(journal, (std::vector<std::string>{"p:Awake", "p:OnEnable"}));
    engine.Tick();
    EXPECT_EQ(journal.back(), "p:Start");
    EXPECT_EQ(probe->updates, 1);
    node->SetActive(false);
    EXPECT_EQ(journal.back(), "p:OnDisable");
    engine.Tick();
    EXPECT_EQ(probe->updates, 1) << "an inactive node gets no Update";
    node->SetActive(true);
    EXPECT_EQ(journal.back(), "p:OnEnable");
    Node::Destroy(node);
    EXPECT_EQ(journal.back(), "p:OnEnable") << "destroy is deferred to the end of the frame";
    engine.Tick();
    // Destroying an active node disables it first, so the frame ends the journal with these two
    // entries in this order.
    EXPECT_EQ(journal[journal.size() - 2], "p:OnDisable");
    EXPECT_EQ(journal.back(), "p:OnDestroy");
}

TEST(ComponentLifecycle, InactiveParentDefersAwake) {
    std::vector<std::string> journal;
    Engine engine;
    Node* parent = engine.CreateNode("P");
    parent->SetActive(false);
    Node* child = parent->CreateChild("C");
    // The child is active itself; its parent alone holds back Awake and OnEnable, which then
    // arrive together.
    child->AddComponent<Probe>(&journal);
    EXPECT_TRUE(journal.empty());
    parent->SetActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"p:Awake", "p:OnEnable"}));
}

TEST(Ref, ReadsEmptyAfterDestroyAtEndOfFrame) {
    Engine engine;
    Node* node = engine.CreateNode("N");
    Ref<Node> nodeRef = node;
    Ref<Probe> probeRef = node->AddComponent<Probe>();
    Node::Destroy(node);
    EXPECT_TRUE(nodeRef) << "still alive until the frame ends";
    engine.Tick();
    EXPECT_FALSE(nodeRef);
    EXPECT_FALSE(probeRef);
    EXPECT_EQ(probeRef.Get(), nullptr);
}

TEST(Instantiate, ClonesSubtreeWithComponentsAndFreshIdentity) {
    std::vector<std::string> journal;
    Engine engine;
    // Constructed directly instead of through the engine, which keeps it and its children out of
    // the scene.
    Node template_("Template");
    Node* part = template_.CreateChild("Part");
    part->SetLocalPosition({0, 1, 0});
    part->SetTag("Editable");
    part->AddComponent<Probe>(&journal, "t");
    EXPECT_TRUE(journal.empty()) << "templates outside the scene run no life cycle";
    Node* a = Node::Instantiate(template_, nullptr);
    Node* b = Node::Instantiate(template_, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->Find("Part"), b->Find("Part"));
    EXPECT_EQ(a->Find("Part")->Tag(), "Editable");
    EXPECT_EQ(a->Find("Part")->LocalPosition().y, 1.0f);
    EXPECT_NE(a->GetComponentInChildren<Probe>(), nullptr);
    // The copies carry over the journal pointer and the tag "t", so both write here, once per
    // copy.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "t:Awake"), 2);
}

TEST(ComponentSearch, ChildrenDepthFirstActiveOnlyUnlessAsked) {
    Engine engine;
    Node* root = engine.CreateNode("R");
    Node* hidden = root->CreateChild("Hidden");
    hidden->SetActive(false);
    auto* inHidden = hidden->AddComponent<Probe>();
    Node* shown = root->CreateChild("Shown");
    auto* inShown = shown->AddComponent<Probe>();
    // Hidden is the first child, so this passes only if the default search skips inactive nodes;
    // with true it is met first.
    EXPECT_EQ(root->GetComponentInChildren<Probe>(), inShown);
    EXPECT_EQ(root->GetComponentInChildren<Probe>(true), inHidden);
    EXPECT_EQ(root->GetComponentsInChildren<Probe>(true).size(), 2u);
    EXPECT_EQ(shown->GetComponentInParent<Probe>(), inShown);
}
