// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/SystemNotificationsCommand.h"

#include "Pelmora/SystemNotificationControl.h"
#include "platform/CommandLine.h"
#include "platform/JsonWriter.h"
#include "platform/ShownText.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "platform/qt/QtUtf8.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace pelmora {

namespace {

constexpr std::string_view usage = "用法：pelmora --system-notifications [--json]\n"
                                   "      pelmora --system-notifications on|off 应用名称\n";

// The switches are read from the desktop's store directly: there is no settings window
// to bring forward, and none may be opened without a display.
class NoWindowWorkspace final : public platform::Workspace {
public:
    bool openSettingsPane(std::string_view) override { return false; }
    void revealInFileManager(const std::string&, std::function<void(bool)> done) override {
        done(false);
    }
    bool openUrl(const std::string&) override { return false; }
};

void writeAll(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The state a row's summary names; none for any other summary.
std::optional<bool> stateOf(const SettingsRow& row) {
    if (row.summary == "允许通知")
        return true;
    if (row.summary == "已关闭")
        return false;
    return std::nullopt;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return platform::qStringFromUtf8(a).compare(platform::qStringFromUtf8(b),
                                                Qt::CaseInsensitive) == 0;
}

// The id of the application listed under `name`; empty when the store names none (the
// list changed in between).
std::string idOf(const std::vector<platform::NotificationSettingsApp>& apps,
                 const std::string& name) {
    for (const auto& app : apps)
        if (app.name == name)
            return app.id;
    return {};
}

// The ids of the applications the catalog could not give a row of their own: those whose
// name is not listed, or is listed once for several of them.
std::vector<std::string> unlistedIds(const NotificationCatalog& catalog,
                                     const std::vector<platform::NotificationSettingsApp>& known) {
    std::map<std::string, int> sameName;
    for (const auto& app : known)
        ++sameName[app.name];
    std::vector<std::string> ids;
    for (const auto& app : known) {
        const bool listed = std::ranges::any_of(
            catalog.rows, [&](const auto& row) { return row.name == app.name; });
        if (!listed || sameName[app.name] > 1)
            ids.push_back(app.id);
    }
    std::ranges::sort(ids);
    return ids;
}

std::string listingText(const NotificationCatalog& catalog,
                        const std::vector<platform::NotificationSettingsApp>& known, bool json) {
    if (json) {
        boost::json::array apps;
        for (const auto& row : catalog.rows) {
            boost::json::object app;
            app["id"] = idOf(known, row.name);
            app["name"] = row.name;
            app["summary"] = row.summary;
            const auto state = stateOf(row);
            app["enabled"] = state ? boost::json::value(*state) : boost::json::value(nullptr);
            apps.push_back(std::move(app));
        }
        boost::json::object all;
        all["applications"] = std::move(apps);
        all["ambiguousCount"] = catalog.ambiguousCount;
        boost::json::array unlisted;
        for (const auto& id : unlistedIds(catalog, known))
            unlisted.push_back(boost::json::string(id));
        all["unlistedIds"] = std::move(unlisted);
        return platform::json::write(all, platform::json::Style::Indented) + "\n";
    }
    // Names come from other applications' desktop entries: a control or bidi character
    // would act on the terminal instead of being seen, so each is shown escaped.
    std::string text;
    for (const auto& row : catalog.rows)
        text += platform::shown(row.name) + "\t" + platform::shown(row.summary) + "\n";
    if (catalog.ambiguousCount > 0) {
        // Named by their ids, the one thing that still tells them apart, so that the user
        // can find the entries and switch them with `on|off <id>`.
        std::string ids;
        for (const auto& id : unlistedIds(catalog, known))
            ids += (ids.empty() ? "" : "、") + platform::shown(id);
        text += "另有 " + std::to_string(catalog.ambiguousCount) + " 个同名条目无法区分，未列出" +
                (ids.empty() ? std::string() : "：" + ids) + "。\n";
    }
    return text;
}

// Runs one operation of the controller to its end.
void waitUntilIdle(SystemNotificationControl& control) {
    if (!control.busy())
        return;
    QEventLoop loop;
    QObject::connect(&control, &SystemNotificationControl::busyChanged, &loop, [&] {
        if (!control.busy())
            loop.quit();
    });
    loop.exec();
}

} // namespace

std::vector<platform::NotificationSettingsApp>
SystemNotificationsCommand::matching(const std::vector<platform::NotificationSettingsApp>& apps,
                                     const std::string& name) {
    constexpr std::string_view suffix = ".desktop";
    const std::string bareId =
        name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
    const std::function<bool(const platform::NotificationSettingsApp&)> rules[] = {
        [&](const auto& app) { return app.name == name; },
        [&](const auto& app) { return sameIgnoringCase(app.name, name); },
        [&](const auto& app) { return app.id == name || app.id == bareId; },
        [&](const auto& app) {
            return std::ranges::any_of(app.allNames, [&](const std::string& other) {
                return sameIgnoringCase(other, name);
            });
        }};
    for (const auto& rule : rules) {
        std::vector<platform::NotificationSettingsApp> found;
        std::ranges::copy_if(apps, std::back_inserter(found), rule);
        if (!found.empty())
            return found;
    }
    return {};
}

int SystemNotificationsCommand::run(const std::vector<std::string>& arguments,
                                    std::shared_ptr<platform::NotificationSettingsStore> store,
                                    std::FILE* out, std::FILE* err) {
    auto parsed = platform::cli::parse(arguments, {{platform::cli::Option{"--json"}}});
    if (parsed) {
        const auto& words = parsed->positional;
        if (!words.empty() && words[0] != "on" && words[0] != "off")
            parsed = platform::cli::Problem::unknownCommand(words[0]);
        else if (words.size() == 1)
            parsed = platform::cli::Problem{"缺少应用名称。"};
        else if (words.size() == 2 && words[1].empty())
            parsed = platform::cli::Problem{"应用名称不能为空。"};
        else if (words.size() > 2)
            parsed = platform::cli::Problem::unexpectedArgument(words[2]);
        else if (words.size() == 2 && parsed->has("--json"))
            parsed = platform::cli::Problem{"“--json”只用于列出应用。"};
    }
    if (!parsed) {
        writeAll(err, platform::cli::refusal("pelmora", parsed.error(), usage));
        return platform::cli::usageStatus;
    }
    const bool list = parsed->positional.empty();
    const std::vector<std::string>& words = parsed->positional;

    std::optional<QCoreApplication> application;
    int argc = 1;
    char name[] = "pelmora";
    char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        application.emplace(argc, argv);

    const auto known = [&store] {
        return store != nullptr && store->usable()
                   ? store->applications()
                   : std::vector<platform::NotificationSettingsApp>();
    };
    NoWindowWorkspace workspace;
    SystemNotificationControl control(std::make_shared<platform::LinuxAccessibilityClient>(store),
                                      workspace);
    if (list) {
        control.refresh();
    } else {
        std::string name = words[1];
        if (store != nullptr && store->usable()) {
            const auto found = matching(known(), name);
            if (found.empty()) {
                writeAll(err, "找不到名为 " + name + " 的应用\n");
                return 1;
            }
            // Several that the rule cannot tell apart go on under the name asked for,
            // which the controller then reports as not one row.
            if (found.size() == 1)
                name = found.front().name;
        }
        control.setNotificationsFor(QString::fromStdString(name), words[0] == "on");
    }
    waitUntilIdle(control);

    if (control.failed()) {
        writeAll(err, platform::shown(control.message().toStdString()) + "\n");
        return 1;
    }
    if (list)
        writeAll(out, listingText(control.catalog(), known(), parsed->has("--json")));
    else
        writeAll(out, platform::shown(control.message().toStdString()) + "\n");
    return 0;
}

} // namespace pelmora
