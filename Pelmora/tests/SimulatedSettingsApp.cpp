// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/tests/SimulatedSettingsApp.h"

#include <cmath>
#include <map>

namespace pelmora::testing {

using platform::AXAttributeResult;
using platform::AXError;
using platform::AXNumber;
using platform::AXUIElement;
using platform::AXValue;

// Simulates an application's accessibility tree, built afresh from the configuration and the page
// being shown. Callers receive handles that refer weakly to nodes, so a rebuild invalidates the
// handles they hold. A press runs the node's handler, which logs it and may schedule a page change
// or a switch flip; that action runs once sleep() or the test advances the manual clock. One mutex
// guards the changing state: public calls and timer actions take it, while the tree builders and
// press handlers expect it to be held already.
struct SimulatedSettingsApp::Node {
    // The transparent comparator lets copyAttributeValue() look up a string_view without making a
    // string.
    std::map<std::string, AXValue, std::less<>> attributes;
    std::vector<std::shared_ptr<Node>> children;
    // Weak, because the parent already owns its children; a strong pointer would form a cycle and
    // keep discarded trees in memory.
    std::weak_ptr<Node> parent;
    std::function<AXError()> press; // under the app's lock
    // Needed besides the weak handles: a node can be discarded by rebuild() while a caller such as
    // performAction() still holds it.
    bool alive = true;
    bool isRow = false;

    Node(std::string role, std::map<std::string, AXValue, std::less<>> more = {})
        : attributes(std::move(more)) {
        // Assigned after the map is moved in, so the role wins over any AXRole in `more`.
        attributes["AXRole"] = std::move(role);
    }
};

// Each handle counts itself while it exists. The counter is shared rather than a plain member of
// the app, so a handle released after the app is gone still has a valid counter to decrease.
struct SimulatedSettingsApp::Ref final : AXUIElement::Reference {
    std::weak_ptr<Node> node;
    std::shared_ptr<std::atomic<int>> live;
    Ref(std::weak_ptr<Node> n, std::shared_ptr<std::atomic<int>> l)
        : node(std::move(n)), live(std::move(l)) {
        ++*live;
    }
    ~Ref() override { --*live; }
};

namespace {

AXValue number(std::int64_t n) {
    return AXNumber{n};
}

} // namespace

// The initialisers read config_, not the parameter, which has been moved from. This relies on
// config_ being declared before detail_, running_, windowsShown_ and backFailuresLeft_.
SimulatedSettingsApp::SimulatedSettingsApp(testsupport::ManualTime& time, Config config)
    : time_(time), start_(time.monotonicNow()), config_(std::move(config)),
      detail_(config_.detailOnEntry), running_(!config_.processes.empty() && !config_.startsAfter),
      windowsShown_(!config_.windowsAfter), backFailuresLeft_(config_.backFailures) {
    // The two application nodes are kept out of tree_, so a rebuild never marks them dead and an
    // application handle survives page changes.
    application_ = std::make_shared<Node>("AXApplication");
    deadProcess_ = std::make_shared<Node>("AXApplication");
    deadProcess_->alive = false;
    std::lock_guard lock(mutex_);
    rebuild();
    if (config_.startsAfter)
        later(*config_.startsAfter, [this] { running_ = true; });
    if (config_.windowsAfter)
        later(*config_.windowsAfter, [this] {
            windowsShown_ = true;
            rebuild();
        });
}

// The clock belongs to the caller and may outlive the app, and the pending callbacks capture
// `this`, so they must be cancelled here.
SimulatedSettingsApp::~SimulatedSettingsApp() {
    for (const auto id : timers_)
        time_.cancel(id);
}

double SimulatedSettingsApp::secondsNow() const {
    return std::chrono::duration<double>(time_.monotonicNow() - start_).count();
}

// Call with the lock held, since it appends to timers_. The action later runs under the lock as
// well and must not take it again, because std::mutex is not recursive. Delays are rounded to
// whole milliseconds: 0.3 becomes 300 ms.
void SimulatedSettingsApp::later(double seconds, std::function<void()> action) {
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000));
    timers_.push_back(time_.start(delay, [this, action = std::move(action)] {
        std::lock_guard lock(mutex_);
        action();
    }));
}

// Returns the first match, or null. The pointer leads into config_.apps, so scheduled work keeps
// the name and looks the application up again.
SimulatedSettingsApp::App* SimulatedSettingsApp::appNamed(const std::string& name) {
    for (auto& app : config_.apps)
        if (app.name == name)
            return &app;
    return nullptr;
}

// Every call makes a new Ref, so two handles to one node count as two in liveHandles().
AXUIElement SimulatedSettingsApp::handle(const std::shared_ptr<Node>& node) {
    return AXUIElement(std::make_shared<Ref>(node, live_));
}

std::shared_ptr<SimulatedSettingsApp::Node>
SimulatedSettingsApp::nodeOf(const AXUIElement& element) const {
    // Null covers three cases: an empty reference, a reference of another type, and a node that
    // has been freed.
    const auto* ref = dynamic_cast<const Ref*>(element.reference());
    return ref ? ref->node.lock() : nullptr;
}

void SimulatedSettingsApp::rebuild() {
    // Nodes are marked dead before they are released, so one that is still held elsewhere also
    // answers as invalid.
    for (auto& node : tree_)
        node->alive = false;
    tree_.clear();
    application_->children.clear();
    // With no windows shown, the application element still answers, with an empty list of
    // children.
    if (!windowsShown_)
        return;
    for (int i = 0; i < config_.windowsBefore; ++i)
        application_->children.push_back(buildWindow(false));
    application_->children.push_back(buildWindow(true));
    for (auto& w : application_->children)
        w->parent = application_;
}

// Registers the child in tree_, which is how rebuild() finds it to mark it dead. A node created
// without add() has to be pushed there by hand.
std::shared_ptr<SimulatedSettingsApp::Node>
SimulatedSettingsApp::add(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child) {
    child->parent = parent;
    parent->children.push_back(child);
    tree_.push_back(child);
    return child;
}

std::shared_ptr<SimulatedSettingsApp::Node> SimulatedSettingsApp::buildWindow(bool content) {
    auto window = std::make_shared<Node>("AXWindow");
    tree_.push_back(window);
    if (!content) {
        window->attributes["AXTitle"] = std::string("设置助理");
        return window;
    }
    if (config_.mainIdentified)
        window->attributes["AXIdentifier"] = std::string("Main");
    window->attributes["AXTitle"] = detail_ ? *detail_ : std::string("通知");

    auto sidebar = add(window, std::make_shared<Node>("AXGroup"));
    auto pane = add(window, std::make_shared<Node>("AXGroup"));
    for (int i = 0; i < config_.sidebarItems; ++i) {
        // A label that parses as a row, outside the pane: it must never be listed.
        std::string label = i == 0 ? "Wi-Fi, 已连接" : "项目 " + std::to_string(i);
        // The first three items are buttons and the rest are texts. None has a press handler, so
        // pressing one gives actionUnsupported.
        add(sidebar, std::make_shared<Node>(i < 3 ? "AXButton" : "AXStaticText",
                                            std::map<std::string, AXValue, std::less<>>{
                                                {"AXTitle", std::move(label)}}));
    }
    // A detail name that matches no application falls back to the list page, although the window
    // title keeps that name.
    App* app = detail_ ? appNamed(*detail_) : nullptr;
    auto page = app ? buildDetail(*app) : buildMainPane();
    // Linked by hand because the page builders have already put the page in tree_; add() would
    // register it twice.
    page->parent = pane;
    pane->children.push_back(page);
    return window;
}

std::shared_ptr<SimulatedSettingsApp::Node> SimulatedSettingsApp::buildMainPane() {
    auto area = std::make_shared<Node>(config_.paneHasScrollArea ? "AXScrollArea" : "AXGroup");
    tree_.push_back(area);
    auto holder = area;
    // With markerNesting 2 the check boxes sit under area, group, group; with 0 they sit directly
    // in the area. The application rows are direct children of the area either way.
    for (int i = 0; i < config_.markerNesting; ++i)
        holder = add(holder, std::make_shared<Node>("AXGroup"));
    auto locked = add(holder, std::make_shared<Node>("AXCheckBox"));
    locked->attributes["AXTitle"] = std::string("锁定时允许通知");
    auto sharing = add(holder, std::make_shared<Node>("AXCheckBox"));
    sharing->attributes["AXTitle"] = std::string("共享屏幕时允许通知");
    if (config_.paneMarked) {
        locked->attributes["AXIdentifier"] = std::string("allow-when-locked");
        sharing->attributes["AXIdentifier"] = std::string("allow-when-sharing");
    }
    add(area,
        std::make_shared<Node>("AXStaticText", std::map<std::string, AXValue, std::less<>>{
                                                   {"AXValue", std::string("应用程序通知")}}));
    add(area, std::make_shared<Node>("AXButton", std::map<std::string, AXValue, std::less<>>{
                                                     {"AXTitle", std::string("通知预览")}}));
    for (const auto& app : config_.apps) {
        auto button = add(area, std::make_shared<Node>("AXButton"));
        // With the defaults, "Mail" gives "Mail、横幅、声音、标记". The summary contains the separator too,
        // so only the first one marks the end of the name.
        const std::string label = app.name + app.separator + app.summary;
        if (app.title) {
            button->attributes["AXTitle"] = *app.title;
            button->attributes["AXDescription"] = label;
        } else {
            button->attributes["AXTitle"] = label;
        }
        button->attributes["AXHelp"] = std::string("打开设置");
        button->isRow = true;
        // The press is logged before it can fail, so presses() includes failed attempts.
        button->press = [this, name = app.name] {
            presses_.push_back("row:" + name);
            const App* target = appNamed(name);
            if (target == nullptr || target->rowPressFails)
                return AXError::cannotComplete;
            // Success is returned at once, but the old page keeps answering until detailDelay has
            // passed on the clock.
            later(config_.detailDelay, [this, name] {
                detail_ = name;
                rebuild();
            });
            return AXError::success;
        };
    }
    return area;
}

std::shared_ptr<SimulatedSettingsApp::Node> SimulatedSettingsApp::buildDetail(App& app) {
    auto page = std::make_shared<Node>("AXGroup");
    tree_.push_back(page);
    auto back = add(page, std::make_shared<Node>("AXButton"));
    back->attributes["AXIdentifier"] = std::string("chevron.backward");
    back->attributes["AXDescription"] = std::string("返回");
    back->press = [this] {
        presses_.push_back("back");
        if (!config_.backWorks)
            return AXError::cannotComplete;
        // The counter lives in the app, not in the button, so rebuilding the page does not reset
        // it. With backFailures 2, the first two presses fail and the third works.
        if (backFailuresLeft_ > 0) {
            --backFailuresLeft_;
            return AXError::cannotComplete;
        }
        later(config_.backDelay, [this] {
            detail_.reset();
            rebuild();
        });
        return AXError::success;
    };
    auto area = add(page, std::make_shared<Node>("AXScrollArea"));
    auto toggle = add(area, std::make_shared<Node>("AXCheckBox"));
    toggle->attributes["AXIdentifier"] = std::string("allow-notifications");
    toggle->attributes["AXTitle"] = app.switchLabelled ? app.name : std::string("允许通知");
    toggle->attributes["AXValue"] = app.switchValue ? *app.switchValue : number(app.enabled);
    // The handler is stored in the toggle itself, so capturing a strong pointer would make the
    // node own itself.
    std::weak_ptr<Node> weakToggle = toggle;
    toggle->press = [this, name = app.name, weakToggle] {
        presses_.push_back("switch:" + name);
        App* target = appNamed(name);
        // An ignored press still reports success, so only reading the value again shows that
        // nothing changed.
        if (target == nullptr || target->behaviour == SwitchBehaviour::never)
            return AXError::success;
        // The target is fixed at the press, not at the flip. If the switch is on and is pressed at
        // 0.0 s and 0.1 s with a 0.3 s delay, both flips write off and it ends up off.
        const bool wanted = !target->enabled;
        later(target->flipDelay, [this, name, wanted, weakToggle] {
            App* app = appNamed(name);
            if (app == nullptr)
                return;
            // `enabled` stays as it was here; only the value shown becomes 2, and it persists
            // because pages are rebuilt from the configuration.
            if (app->behaviour == SwitchBehaviour::wrongValue)
                app->switchValue = number(2);
            else
                app->enabled = wanted;
            // The setting above changes even if the page has gone by now. The node is updated only
            // while it is still part of the tree; a later page reads the new state when it is
            // built.
            if (auto node = weakToggle.lock(); node && node->alive)
                node->attributes["AXValue"] =
                    app->switchValue ? *app->switchValue : number(app->enabled);
        });
        return AXError::success;
    };
    // A second switch beside the wanted one, so taking just any check box on the page is not
    // enough to find the right one.
    auto timeSensitive = add(area, std::make_shared<Node>("AXCheckBox"));
    timeSensitive->attributes["AXIdentifier"] = std::string("allow-time-sensitive");
    timeSensitive->attributes["AXTitle"] = std::string("时效性通知");
    timeSensitive->attributes["AXValue"] = number(1);
    return page;
}

std::vector<SimulatedSettingsApp::ProcessId>
SimulatedSettingsApp::runningApplications(std::string_view identifier) {
    std::lock_guard lock(mutex_);
    // Logged before the checks, so queries for other identifiers or before the start are counted
    // too.
    queryTimes_.push_back(secondsNow());
    if (identifier != "com.apple.systempreferences" || !running_)
        return {};
    return config_.processes;
}

AXUIElement SimulatedSettingsApp::createApplicationElement(ProcessId process) {
    std::lock_guard lock(mutex_);
    created_.push_back(process);
    // Creating an element succeeds for any process id. A wrong one shows only on use, when the
    // dead node answers invalidElement.
    return handle(process == config_.process ? application_ : deadProcess_);
}

AXError SimulatedSettingsApp::setMessagingTimeout(const AXUIElement& application, Seconds timeout) {
    std::lock_guard lock(mutex_);
    // The dead process's node still resolves but differs from application_, so only timeouts set
    // on the real application are logged.
    if (nodeOf(application) != application_)
        return AXError::invalidElement;
    timeouts_.push_back(timeout.count());
    return AXError::success;
}

AXAttributeResult SimulatedSettingsApp::copyAttributeValue(const AXUIElement& element,
                                                           std::string_view attribute) {
    std::lock_guard lock(mutex_);
    const auto node = nodeOf(element);
    if (!node || !node->alive)
        return {AXError::invalidElement, {}};
    const bool isApplication = node == application_;
    // These are answered from the node links, not from the attribute map. For the application both
    // names give the same list; on other nodes AXWindows is looked up as an ordinary attribute.
    if (attribute == "AXChildren" || (isApplication && attribute == "AXWindows")) {
        std::vector<AXUIElement> children;
        for (const auto& child : node->children)
            children.push_back(handle(child));
        return {AXError::success, std::move(children)};
    }
    if (attribute == "AXParent") {
        if (auto parent = node->parent.lock())
            return {AXError::success, handle(parent)};
        return {AXError::noValue, {}};
    }
    const auto found = node->attributes.find(attribute);
    if (found == node->attributes.end())
        return {AXError::attributeUnsupported, {}};
    return {AXError::success, found->second};
}

AXError SimulatedSettingsApp::performAction(const AXUIElement& element, std::string_view action) {
    std::lock_guard lock(mutex_);
    auto node = nodeOf(element);
    // Runs after the node was resolved, so the rebuild kills the very button being pressed. The
    // call then returns invalidElement without running the handler, and presses() shows nothing.
    // The setting stays in force, so a retry on a freshly read row fails as well.
    if (node && node->alive && node->isRow && config_.redrawBeforeRowPress)
        rebuild();
    if (!node || !node->alive)
        return AXError::invalidElement;
    if (action != "AXPress" || !node->press)
        return AXError::actionUnsupported;
    return node->press();
}

bool SimulatedSettingsApp::isProcessTrusted() {
    std::lock_guard lock(mutex_);
    return config_.trusted;
}

bool SimulatedSettingsApp::isProcessTrustedWithPrompt() {
    std::lock_guard lock(mutex_);
    ++prompts_;
    // Asking with a prompt does not grant trust; that changes only through setTrusted().
    return config_.trusted;
}

std::chrono::steady_clock::time_point SimulatedSettingsApp::monotonicNow() {
    return time_.monotonicNow();
}

// The lock is released before the hook and before the clock moves. Timer actions take the same
// mutex, so advancing while holding it would deadlock. The hook is copied, so it can be replaced
// while it runs, and sleeps() already includes the current sleep when the hook is called.
void SimulatedSettingsApp::sleep(Seconds span) {
    std::function<void(int)> hook;
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(span.count());
        index = sleepCount_++;
        hook = onSleep_;
    }
    if (hook)
        hook(index);
    time_.advance(std::chrono::milliseconds(std::llround(span.count() * 1000)));
}

void SimulatedSettingsApp::onSleep(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    onSleep_ = std::move(hook);
}

void SimulatedSettingsApp::setTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    config_.trusted = trusted;
}

// Affects only what runningApplications() lists; elements already created keep answering.
void SimulatedSettingsApp::setRunning(bool running) {
    std::lock_guard lock(mutex_);
    running_ = running;
}

// This and the other getters for logs return copies made under the lock, so a test can read them
// while a driver is still running.
std::vector<double> SimulatedSettingsApp::queryTimes() const {
    std::lock_guard lock(mutex_);
    return queryTimes_;
}

std::vector<double> SimulatedSettingsApp::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

std::vector<SimulatedSettingsApp::ProcessId> SimulatedSettingsApp::elementsCreatedFor() const {
    std::lock_guard lock(mutex_);
    return created_;
}

std::vector<double> SimulatedSettingsApp::messagingTimeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

std::vector<std::string> SimulatedSettingsApp::presses() const {
    std::lock_guard lock(mutex_);
    return presses_;
}

int SimulatedSettingsApp::promptCount() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

// Reports the stored setting rather than the value shown by the switch, so with wrongValue it does
// not change. An unknown name gives nullopt.
std::optional<bool> SimulatedSettingsApp::enabled(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& app : config_.apps)
        if (app.name == name)
            return app.enabled;
    return std::nullopt;
}

std::optional<std::string> SimulatedSettingsApp::detailShowing() const {
    std::lock_guard lock(mutex_);
    return detail_;
}

// Needs no lock: start_ is set once during construction and the rest comes from the clock.
double SimulatedSettingsApp::elapsed() const {
    return secondsNow();
}

} // namespace pelmora::testing
