/*
 * Checks what the embedded page may load, call and reach, using the stored files, the content
 * security policy and the access rules of the main window. Two JSON files stored with the page
 * state which calls and failure kinds it declares, and the tests compare them with the native
 * tables, so both sides have to change together. The rule tests pass sample names and addresses to
 * the check functions and compare the exact refusal text. Lists written out here cover the
 * matching rules; the lists taken from the build settings confirm that the configured servers and
 * site pass the same checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "commands/failure_kind_names.hpp"
#include "shell/access_rules.hpp"
#include "shell/page_policy.hpp"
#include "shell/stored_pages.hpp"

using namespace installer::shell;

namespace {

// "allowed", or the refusal's words.
std::string said(const installer::platform::Outcome<void>& check) { return check ? "allowed" : check.failure().text; }

}  // namespace

TEST(ShellStoredPages, IndexAndAssetsResolveWithTheirContentTypes) {
    // The empty path and "/" both stand for the index, and a query or fragment is cut off before
    // the lookup.
    for (const char* index : {"", "/", "/index.html", "/index.html?x=1", "/#top"}) {
        auto page = load_stored_page(index);
        ASSERT_TRUE(page) << index;
        EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
        EXPECT_NE(page->bytes.find("<html"), std::string::npos);
    }
    // Counted so that the script checks in the loop cannot pass merely because no script was
    // stored.
    size_t scripts = 0;
    for (const auto& file : stored_file_table()) {
        ASSERT_TRUE(file.path.starts_with("/")) << file.path;
        auto page = load_stored_page(file.path);
        ASSERT_TRUE(page) << file.path;
        EXPECT_FALSE(page->bytes.empty()) << file.path;
        if (file.path.ends_with(".js")) {
            ++scripts;
            EXPECT_TRUE(file.path.starts_with("/assets/")) << file.path;
            EXPECT_EQ(page->content_type, "text/javascript; charset=utf-8");
        }
    }
    EXPECT_GE(scripts, 1u);
    // Lookup is by exact path: the leading slash is required, case counts and a folder is not a
    // page. "/assets/../index.html" is not resolved to the index, even though that page exists.
    for (const char* missing : {"/nothing.html", "/assets/", "index.html", "/INDEX.HTML", "/assets/../index.html"}) {
        EXPECT_FALSE(load_stored_page(missing)) << missing;
    }
}

TEST(ShellStoredPages, ContentTypesFollowTheExtension) {
    // The extension is compared without regard to case and taken from the last path segment, so
    // the dot in "/dir.d/file" does not count. A name without an extension falls back to
    // application/octet-stream.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/a.css", "text/css; charset=utf-8"},
        {"/a/b.SVG", "image/svg+xml"},
        {"/logo.png", "image/png"},
        {"/photo.jpeg", "image/jpeg"},
        {"/font.woff2", "font/woff2"},
        {"/data.json", "application/json"},
        {"/README", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// The page's own networking reaches the origins given and nothing else; text
// that could open another directive never becomes part of the policy.
TEST(ShellPagePolicy, ConnectsOnlyToTheGivenOriginsAndRunsOnlyOurScripts) {
    // Returns the sources between "connect-src ", which is 12 characters long, and the next
    // semicolon: "connect-src 'none'; x" gives "'none'". The directive has to be present in the
    // policy.
    const auto connect_src = [](const std::string& policy) {
        const auto start = policy.find("connect-src ");
        return policy.substr(start + 12, policy.find(';', start) - start - 12);
    };
    // Five inputs leave two origins. The first two become one once the path is dropped and the
    // host is lower-cased; the one with a semicolon and the one that is no URL are left out whole,
    // not repaired.
    const std::array<std::string_view, 5> urls{"https://Analytics.example.com/parse",
                                               "https://analytics.example.com/other", "http://127.0.0.1:47103",
                                               "https://evil.example.com; script-src *", "not a url"};
    const auto policy = page_content_security_policy(urls);
    EXPECT_EQ(connect_src(policy), "https://analytics.example.com http://127.0.0.1:47103");
    for (const char* directive : {"default-src 'none'", "script-src 'self';", "object-src 'none'", "frame-src 'none'",
                                  "form-action 'none'", "base-uri 'none'"}) {
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    // Without origins the directive is still written, as 'none'.
    EXPECT_EQ(connect_src(page_content_security_policy({})), "'none'");

    // The policy served with the stored pages comes from these three servers in this order. The
    // whole text is compared, so a new origin added on one side alone fails here.
    const std::array<std::string_view, 3> telemetry{installer::settings::PARSE_SERVER,
                                                    installer::settings::PARSE_BACKUP_SERVER,
                                                    installer::settings::FEEDBACK_SERVER};
    EXPECT_EQ(stored_pages_policy(), page_content_security_policy(telemetry));
}

// The grants are exactly the calls the page declares (its build lists them in
// native-calls.json, stored with the page): none the page does not make, none
// it makes missing.
TEST(ShellAccessRules, TheMainWindowMayCallWhatThePageDeclaresAndNothingElse) {
    const auto declared_file = load_stored_page("/native-calls.json");
    ASSERT_TRUE(declared_file);
    auto declared = nlohmann::json::parse(declared_file->bytes).get<std::vector<std::string>>();
    const auto& main = main_window_access();
    // Application commands and plugin operations are granted in separate lists but declared in
    // one, so they are joined before comparing. Sorting makes the order irrelevant, while a name
    // listed twice on one side still counts as a difference.
    std::vector<std::string> granted(main.app_commands.begin(), main.app_commands.end());
    granted.insert(granted.end(), main.plugin_operations.begin(), main.plugin_operations.end());
    std::ranges::sort(declared);
    std::ranges::sort(granted);
    EXPECT_EQ(granted, declared);
    for (const auto& name : declared) EXPECT_EQ(said(check_command(main, name)), "allowed") << name;

    // Many of these sit close to granted names: another operation of a plugin, a longer name, a
    // bare plugin prefix, a different case. Names have to match whole, so granting one operation
    // opens nothing else in its plugin. The refusal repeats the name as given, even when it is
    // empty.
    for (const char* refused :
         {"get_env", "fs_exists", "get_app_machine_code", "some_future_command", "", "plugin:process|run",
          "plugin:upload|upload", "plugin:upload|download", "plugin:opener|open_path", "plugin:app|name",
          "plugin:window|set_size", "plugin:window|inner_size", "plugin:clipboard|write_text", "plugin:http|fetch2",
          "plugin:dialog|open", "plugin:event|emit", "plugin:", "plugin:window", "FS_MKDIR"}) {
        EXPECT_EQ(said(check_command(main, refused)), std::string(refused) + " not allowed on window \"main\"")
            << refused;
    }
}

// The failure kinds the bridge sends are the ones the page declares (its
// build lists them in native-failure-kinds.json), under the same names: a
// kind the page does not know would reach it as a plain failure.
TEST(ShellAccessRules, FailureKindsAreTheOnesThePageDeclares) {
    const auto declared_file = load_stored_page("/native-failure-kinds.json");
    ASSERT_TRUE(declared_file);
    const auto declared = nlohmann::json::parse(declared_file->bytes).get<std::vector<std::string>>();
    std::vector<std::string> sent;
    // Neither list is sorted, so the native table must keep the order of the JSON file as well as
    // its names.
    for (const auto& [kind, name] : installer::commands::FAILURE_KIND_NAMES) sent.emplace_back(name);
    EXPECT_EQ(sent, declared);
}

// The page's HTTP client reaches the servers of the build settings and
// nothing else: not the machine's own services, the cloud's metadata
// address, the LAN or any outside host.
TEST(ShellAccessRules, HttpRequestsReachOnlyTheOriginsOfTheBuildSettings) {
    const std::vector<std::string> origins{"https://update.example.com", "http://127.0.0.1:47100",
                                           "https://analytics.example.com"};
    // Scheme and host ignore case, an explicit 443 equals the https default, and path and query
    // play no part in the decision.
    for (const char* allowed :
         {"https://update.example.com/sonara-update-mac/latest-mac.yml", "https://update.example.com:443/x",
          "HTTPS://Update.Example.com", "http://127.0.0.1:47100/",
          "https://analytics.example.com/parse/classes/KelpEvent?x=1"}) {
        EXPECT_EQ(said(check_url(origins, allowed)), "allowed") << allowed;
    }
    for (const char* refused :
         {"http://127.0.0.1:631/", "http://169.254.169.254/latest/meta-data/", "http://update.example.com/x",
          "https://update.example.com:8443/x", "http://127.0.0.1:47101/", "http://localhost:47100/",
          "https://evil.example/?d=1", "https://update.example.com.evil.example/",
          "https://update.example.com@evil.example/", "ftp://update.example.com/", "file:///etc/passwd", "",
          "https://update.example.com /x", "http://127.0.0.1:/x"}) {
        EXPECT_EQ(said(check_url(origins, refused)),
                  "refused: " + std::string(refused) + " is not on a server of the build settings")
            << refused;
    }
    // The build's own servers are all in: the page reaches each of them.
    const auto built = http_origins();
    for (const auto address : {installer::settings::UPDATE_SERVERS[0], installer::settings::PARSE_SERVER,
                               installer::settings::PARSE_BACKUP_SERVER, installer::settings::FEEDBACK_SERVER}) {
        EXPECT_EQ(said(check_url(built, std::string(address) + "/x")), "allowed") << address;
    }
    for (const char* method : {"GET", "HEAD", "OPTIONS", "POST"}) EXPECT_EQ(said(check_http_method(method)), "allowed");
    // Methods are case-sensitive, so "get" is refused although "GET" is allowed.
    for (const char* method : {"PUT", "DELETE", "CONNECT", "TRACE", "get", "PATCH"}) {
        EXPECT_EQ(said(check_http_method(method)),
                  "refused: the HTTP method \"" + std::string(method) + "\" is not one the page uses");
    }
}

// The browser is handed pages of the product's sites only: no file, share,
// custom scheme or other host.
TEST(ShellAccessRules, OnlyPagesOfTheProductsSitesAreOpened) {
    // Unlike the origins for HTTP requests, a site may include a path, which then limits what can
    // be opened below that host.
    const std::vector<std::string> sites{"https://www.marlowsonara.com", "https://www.marlowsonara.de",
                                         "http://127.0.0.1:47104", "https://example.com/sonara"};
    for (const char* allowed :
         {"https://www.marlowsonara.com/terms-and-conditions/", "https://www.marlowsonara.de/privacy-policy/",
          "https://www.marlowsonara.com", "http://127.0.0.1:47104/thankyou/install-sonara-mac/",
          "https://example.com/sonara/x", "https://example.com/sonara"}) {
        EXPECT_EQ(said(check_site_url(sites, allowed)), "allowed") << allowed;
    }
    for (const char* refused :
         {"file:///etc/passwd", "smb://server/share", "x-custom:open", "javascript:alert(1)",
          "http://www.marlowsonara.com/", "https://www.marlowsonara.com.evil.example/",
          "https://www.marlowsonara.com@evil.example/", "http://127.0.0.1:47105/", "https://example.com/sonaraX",
          "https://example.com/", "-https://www.marlowsonara.com", "https://www.marlowsonara.com/a b", ""}) {
        EXPECT_EQ(said(check_site_url(sites, refused)),
                  "refused to open " + std::string(refused) + ": only pages of the product's sites are opened")
            << refused;
    }
    const auto built = product_sites();
    EXPECT_EQ(said(check_site_url(built, std::string(installer::settings::OFFICIAL_WEBSITE) + "/privacy-policy/")),
              "allowed");
}

// Every scope belongs to a granted call, and every granted call whose
// arguments name a path, a host or a program has one.
TEST(ShellAccessRules, EveryCallThatReachesOutHasAScope) {
    const auto& main = main_window_access();
    std::vector<std::string_view> scoped;
    // First direction: a scope for a call that is not granted, or one that names nothing it
    // reaches, fails here.
    for (const auto& scope : main.scopes) {
        EXPECT_EQ(said(check_command(main, scope.call)), "allowed") << scope.call;
        EXPECT_FALSE(scope.reaches.empty()) << scope.call;
        scoped.push_back(scope.call);
    }
    // Second direction: this list is kept by hand, so a newly granted call that takes a path, host
    // or program has to be added for its scope to be demanded.
    for (const char* call : {"download", "fs_mkdir", "fs_remove", "verify_file", "install_mac", "mac_open_app",
                             "plugin:http|fetch", "plugin:opener|open_url"}) {
        EXPECT_NE(std::ranges::find(scoped, call), scoped.end()) << call;
    }
}
