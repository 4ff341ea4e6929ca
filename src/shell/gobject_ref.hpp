#pragma once

// Owning handles for GLib memory and GObject references, so no caller ever
// pairs a ref with an unref by hand.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace installer::shell {

// Holds one strong reference to a GObject (or any type with a matching
// ref/unref pair, given as the traits).
template <typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    GObjectRef(const GObjectRef& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() {
        if (object_) g_object_unref(object_);
    }

    // Takes over a reference the caller already owns (a "transfer full" return).
    static GObjectRef adopt(T* object) { return GObjectRef(object); }
    // Adds a reference of our own (a "transfer none" return); sinks floating ones.
    static GObjectRef retain(T* object) {
        if (object) g_object_ref_sink(object);
        return GObjectRef(object);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
// A string GLib allocated and we must free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// Receives a GError out-parameter: `call(&holder.out())`.
class GErrorSlot {
public:
    GError** out() { return &raw_; }
    GErrorPtr take() { return GErrorPtr(std::exchange(raw_, nullptr)); }
    ~GErrorSlot() {
        if (raw_) g_error_free(raw_);
    }
    explicit operator bool() const { return raw_ != nullptr; }
    const char* message() const { return raw_ ? raw_->message : ""; }

private:
    GError* raw_ = nullptr;
};

// A main-loop source we added (a time-out), removed with its owner unless it
// has run and ended itself, which its callback reports through `ended()`.
class MainLoopSource {
public:
    MainLoopSource() = default;
    explicit MainLoopSource(guint id) : id_(id) {}
    MainLoopSource(const MainLoopSource&) = delete;
    MainLoopSource& operator=(const MainLoopSource&) = delete;
    MainLoopSource(MainLoopSource&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    MainLoopSource& operator=(MainLoopSource&& other) noexcept {
        if (this != &other) {
            remove();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~MainLoopSource() { remove(); }

    void remove() {
        if (id_ != 0) g_source_remove(std::exchange(id_, 0));
    }
    void ended() { id_ = 0; }

private:
    guint id_ = 0;
};

}  // namespace installer::shell
