#include <gtest/gtest.h>

#include "shell/access_rules.hpp"
#include "shell/stored_pages.hpp"

using namespace installer::shell;

TEST(ShellStoredPages, IndexAndAssetsResolveWithTheirContentTypes) {
    for (const char* index : {"", "/", "/index.html", "/index.html?x=1", "/#top"}) {
        auto page = load_stored_page(index);
        ASSERT_TRUE(page) << index;
        EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
        EXPECT_NE(page->bytes.find("<html"), std::string::npos);
    }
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
    for (const char* missing : {"/nothing.html", "/assets/", "index.html", "/INDEX.HTML", "/assets/../index.html"}) {
        EXPECT_FALSE(load_stored_page(missing)) << missing;
    }
}

TEST(ShellStoredPages, ContentTypesFollowTheExtension) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/a.css", "text/css; charset=utf-8"},  {"/a/b.SVG", "image/svg+xml"},
        {"/logo.png", "image/png"},             {"/photo.jpeg", "image/jpeg"},
        {"/font.woff2", "font/woff2"},          {"/data.json", "application/json"},
        {"/README", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(ShellAccessRules, TheMainWindowMayCallItsListAndNothingElse) {
    const auto& main = main_window_access();
    for (const char* allowed : {"get_env", "download", "some_future_command", "plugin:window|close",
                                "plugin:window|start_dragging", "plugin:http|fetch", "plugin:opener|open_url",
                                "plugin:path|join", "plugin:dialog|ask", "plugin:clipboard|write_text",
                                "plugin:app|version", "plugin:event|listen", "plugin:upload|download"}) {
        EXPECT_EQ(refuse_command(main, allowed), std::nullopt) << allowed;
    }
    for (const char* refused : {"plugin:window|set_size", "plugin:window|minimize", "plugin:window|set_focus",
                                "plugin:window|show", "plugin:clipboard|read_text", "plugin:http|fetch2",
                                "plugin:shell|execute", "plugin:", "plugin:window"}) {
        EXPECT_EQ(refuse_command(main, refused), std::string(refused) + " not allowed on window \"main\"") << refused;
    }
}

TEST(ShellAccessRules, HttpUrlsMustMatchAPattern) {
    const auto patterns = http_url_patterns();
    for (const char* allowed : {"https://example.com/", "https://example.com", "https://example.com:8443/a/b?c=d",
                                "http://127.0.0.1:8080/latest-mac.yml", "HTTP://Example.com/x",
                                "http://user:pw@host/", "http://[::1]:9/x"}) {
        EXPECT_EQ(refuse_url(patterns, allowed), std::nullopt) << allowed;
    }
    for (const char* refused : {"ftp://example.com/file", "file:///etc/passwd", "ws://example.com/", "https:///x",
                                "example.com/x", "", "javascript:alert(1)", "http://host:/x"}) {
        EXPECT_EQ(refuse_url(patterns, refused), "url not allowed on the configured scope: " + std::string(refused))
            << refused;
    }
}
