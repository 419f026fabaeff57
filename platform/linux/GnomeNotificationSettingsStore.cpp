// SPDX-License-Identifier: GPL-3.0-or-later
// GIO only: this file includes no Qt header, since Qt's `signals` keyword clashes with
// GLib's headers.
#include "platform/linux/GnomeNotificationSettingsStore.h"
#include "platform/linux/QuietSwitches.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <initializer_list>
#include <set>

namespace platform {

namespace {

constexpr const char* listSchema = "org.gnome.desktop.notifications";
constexpr const char* appSchema = "org.gnome.desktop.notifications.application";
constexpr const char* appPathPrefix = "/org/gnome/desktop/notifications/application/";
constexpr std::string_view desktopSuffix = ".desktop";

// Owns one GObject reference.
template <class T> struct GObjectRef {
    T* object = nullptr;
    explicit GObjectRef(T* o) : object(o) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (object != nullptr)
            g_object_unref(object);
    }
    explicit operator bool() const { return object != nullptr; }
};

struct GFreeString {
    gchar* text;
    ~GFreeString() { g_free(text); }
};

// Whether the schema is installed with every key this store reads or writes: reading a
// key a schema lacks aborts the program.
bool schemaInstalled(const char* id, std::initializer_list<const char*> keys) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (schema == nullptr)
        return false;
    const bool complete = std::all_of(keys.begin(), keys.end(), [&](const char* key) {
        return g_settings_schema_has_key(schema, key) != FALSE;
    });
    g_settings_schema_unref(schema);
    return complete;
}

// The settings of one application; `pathId` comes from gnomeNotificationPathId().
GSettings* appSettings(std::string_view pathId) {
    const std::string path = std::string(appPathPrefix) + std::string(pathId) + "/";
    return g_settings_new_with_path(appSchema, path.c_str());
}

std::string withoutDesktopSuffix(std::string_view id) {
    if (id.size() > desktopSuffix.size() && id.ends_with(desktopSuffix))
        id.remove_suffix(desktopSuffix.size());
    return std::string(id);
}

std::string displayName(GDesktopAppInfo* info, const std::string& fallback) {
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    if (name == nullptr || *name == '\0' || !g_utf8_validate(name, -1, nullptr))
        return fallback;
    return name;
}

// Name and every Name[…] of the entry's main group, in the file's order (without
// KEEP_TRANSLATIONS GKeyFile drops the other languages' names as it loads).
std::vector<std::string> allNames(GDesktopAppInfo* info) {
    std::vector<std::string> names;
    const char* file = g_desktop_app_info_get_filename(info);
    GKeyFile* keys = g_key_file_new();
    if (file != nullptr &&
        g_key_file_load_from_file(keys, file, G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
        gchar** all = g_key_file_get_keys(keys, G_KEY_FILE_DESKTOP_GROUP, nullptr, nullptr);
        for (gchar** key = all; all != nullptr && *key != nullptr; ++key) {
            const std::string_view k(*key);
            if (k != "Name" && !(k.starts_with("Name[") && k.ends_with("]")))
                continue;
            GFreeString value{g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, *key, nullptr)};
            if (value.text != nullptr && *value.text != '\0' &&
                g_utf8_validate(value.text, -1, nullptr))
                names.emplace_back(value.text);
        }
        g_strfreev(all);
    }
    g_key_file_free(keys);
    return names;
}

} // namespace

std::optional<std::string> gnomeNotificationPathId(std::string_view desktopId) {
    std::string id = withoutDesktopSuffix(desktopId);
    if (id.empty())
        return std::nullopt;
    for (char& c : id) {
        if (c == '.' || c == '_')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '+'))
            return std::nullopt;
    }
    return id;
}

std::vector<NotificationSettingsApp> applicationsUsingNotifications() {
    std::vector<NotificationSettingsApp> apps;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto* info = G_DESKTOP_APP_INFO(item->data);
        const char* desktopId = g_app_info_get_id(G_APP_INFO(info));
        if (desktopId == nullptr ||
            !g_desktop_app_info_get_boolean(info, "X-GNOME-UsesNotifications"))
            continue;
        const std::string id = withoutDesktopSuffix(desktopId);
        apps.push_back({id, displayName(info, id), allNames(info)});
    }
    g_list_free_full(all, g_object_unref);
    return apps;
}

namespace {

// Whether GSettings writes to a backend that keeps its values: the in-memory one's
// writes vanish with the process yet read back as if they had been kept.
bool backendKeepsValues() {
    GObjectRef<GSettingsBackend> backend(g_settings_backend_get_default());
    if (!backend)
        return false;
    const std::string_view type = G_OBJECT_TYPE_NAME(backend.object);
    return type != "GMemorySettingsBackend" && type != "GNullSettingsBackend";
}

class GnomeNotificationSettingsStore final : public NotificationSettingsStore {
public:
    bool usable() override {
        return schemaInstalled(listSchema, {"application-children"}) &&
               schemaInstalled(appSchema, {"enable", "application-id"}) && backendKeepsValues();
    }

    std::vector<NotificationSettingsApp> applications() override {
        std::vector<NotificationSettingsApp> apps;
        std::set<std::string> seen; // path ids
        for (auto& app : applicationsUsingNotifications()) {
            // An id no path can be made of is still listed under its own name: its
            // switch then reads as unavailable.
            const auto pathId = gnomeNotificationPathId(app.id);
            if (pathId && !seen.insert(*pathId).second)
                continue;
            apps.push_back(std::move(app));
        }

        GObjectRef<GSettings> list(g_settings_new(listSchema));
        gchar** children = g_settings_get_strv(list.object, "application-children");
        for (gchar** child = children; *child != nullptr; ++child) {
            const auto pathId = gnomeNotificationPathId(*child);
            if (!pathId || seen.contains(*pathId))
                continue;
            GObjectRef<GSettings> settings(appSettings(*pathId));
            GFreeString appId{g_settings_get_string(settings.object, "application-id")};
            std::string desktopId = *appId.text != '\0' ? appId.text : *child;
            if (!desktopId.ends_with(desktopSuffix))
                desktopId += desktopSuffix;
            GObjectRef<GDesktopAppInfo> info(g_desktop_app_info_new(desktopId.c_str()));
            if (!info)
                continue; // not installed: GNOME lists it nowhere either
            seen.insert(*pathId);
            apps.push_back({*pathId, displayName(info.object, *pathId), allNames(info.object)});
        }
        g_strfreev(children);

        std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
            return g_utf8_collate(a.name.c_str(), b.name.c_str()) < 0;
        });
        return apps;
    }

    std::optional<bool> enabled(const std::string& id) override {
        const auto pathId = gnomeNotificationPathId(id);
        if (!pathId)
            return std::nullopt;
        // A settings object of its own: nothing this process wrote earlier can answer.
        GObjectRef<GSettings> settings(appSettings(*pathId));
        return g_settings_get_boolean(settings.object, "enable") != FALSE;
    }

    bool setEnabled(const std::string& id, bool enabled) override {
        const auto pathId = gnomeNotificationPathId(id);
        if (!pathId)
            return false;
        GObjectRef<GSettings> settings(appSettings(*pathId));
        const bool written = g_settings_set_boolean(settings.object, "enable", enabled) != FALSE;
        // Waits until the backend has handed the write on (or given it up).
        g_settings_sync();
        return written;
    }
};

// Quiet is GNOME Shell's "do not disturb": banners off for every application.
class GnomeQuietSwitch final : public QuietSwitch {
public:
    std::string_view desktop() const override { return "GNOME"; }
    bool usable() override {
        return schemaInstalled(listSchema, {bannersKey}) && backendKeepsValues();
    }
    std::optional<bool> quiet() override {
        // A settings object of its own: nothing this process wrote earlier can answer.
        GObjectRef<GSettings> settings(g_settings_new(listSchema));
        return g_settings_get_boolean(settings.object, bannersKey) == FALSE;
    }
    bool setQuiet(bool quiet) override {
        GObjectRef<GSettings> settings(g_settings_new(listSchema));
        const bool written = g_settings_set_boolean(settings.object, bannersKey, !quiet) != FALSE;
        g_settings_sync();
        return written;
    }

private:
    static constexpr const char* bannersKey = "show-banners";
};

} // namespace

std::shared_ptr<QuietSwitch> makeGnomeQuietSwitch() {
    return std::make_shared<GnomeQuietSwitch>();
}

std::shared_ptr<NotificationSettingsStore> makeGnomeNotificationSettingsStore() {
    return std::make_shared<GnomeNotificationSettingsStore>();
}

} // namespace platform
