// Publisher/listener lists. Each EventSource is one event kind with its own lock.
// Listeners hold an AliveMarker; a registration whose listener is gone is skipped and dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace kx {

// The 16-byte marker, kept in a shared token so a publisher can test it after the
// listener's memory is gone.
class AliveToken {
 public:
  static constexpr uint64_t kAliveWord = 0x2323232323232323ull;  // "########"

  bool IsAlive() const {
    return words_[0].load(std::memory_order_acquire) == kAliveWord &&
           words_[1].load(std::memory_order_acquire) == kAliveWord;
  }
  void Fill() {
    words_[0].store(kAliveWord, std::memory_order_release);
    words_[1].store(kAliveWord, std::memory_order_release);
  }
  void Clear() {
    words_[0].store(0, std::memory_order_release);
    words_[1].store(0, std::memory_order_release);
  }

 private:
  std::atomic<uint64_t> words_[2] = {};
};

// Member of every listening object: "################" while it lives, zero bytes after.
class AliveMarker {
 public:
  AliveMarker() : token_(std::make_shared<AliveToken>()) { token_->Fill(); }
  // A copy of an object is a new listener with a marker of its own.
  AliveMarker(const AliveMarker&) : AliveMarker() {}
  AliveMarker& operator=(const AliveMarker&) { return *this; }
  ~AliveMarker() { token_->Clear(); }

  bool IsAlive() const { return token_->IsAlive(); }
  // Clears early, for objects that stop listening before their destructor runs.
  void Clear() { token_->Clear(); }
  std::shared_ptr<const AliveToken> Token() const { return token_; }

 private:
  std::shared_ptr<AliveToken> token_;
};

template <typename... Args>
class EventSource {
 public:
  using Handler = std::function<void(Args...)>;

  EventSource() = default;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource() {
    std::lock_guard<std::recursive_timed_mutex> lock(lock_);
    FreeAll();
  }

  // Registers listener->method; the newest registration is called first.
  template <typename L>
  void Register(L* listener, void (L::*method)(Args...), const AliveMarker& marker) {
    HandlerKey key{};
    static_assert(sizeof(method) <= sizeof(key.bytes), "member pointer size");
    std::memcpy(key.bytes, &method, sizeof(method));
    Push(
        listener, key, [listener, method](Args... args) { (listener->*method)(args...); }, marker);
  }

  // Registers a callable on behalf of `listener`; `handlerId` (non-zero) lets it be removed alone.
  void Register(const void* listener, Handler handler, const AliveMarker& marker, uintptr_t handlerId = 0) {
    HandlerKey key{};
    std::memcpy(key.bytes, &handlerId, sizeof(handlerId));
    Push(listener, key, std::move(handler), marker);
  }

  // Flags every registration of `listener` removed; it is unlinked at the next firing.
  void Remove(const void* listener) { Flag(listener, nullptr); }

  template <typename L>
  void Remove(L* listener, void (L::*method)(Args...)) {
    HandlerKey key{};
    std::memcpy(key.bytes, &method, sizeof(method));
    Flag(listener, &key);
  }

  void RemoveHandler(const void* listener, uintptr_t handlerId) {
    HandlerKey key{};
    std::memcpy(key.bytes, &handlerId, sizeof(handlerId));
    Flag(listener, &key);
  }

  // Calls every live registration, newest first. The last live one runs after the lock is
  // released, also when older registrations behind it are gone. A handler may register, remove or fire again on the
  // same source: the lock is recursive, and nodes are unlinked only by the outermost firing, so a nested firing never
  // frees a node that an outer walk still stands on.
  void Fire(Args... args) {
    std::unique_lock<std::recursive_timed_mutex> lock(lock_);
    struct Depth {
      int& n;
      explicit Depth(int& d) : n(d) { ++n; }
      ~Depth() { --n; }
    };
    Handler last;
    {
      Depth depth(firing_);
      Node** link = &head_;
      while (Node* node = *link) {
        if (node->removed || !node->alive->IsAlive()) {
          if (firing_ == 1) {
            *link = node->next;
            delete node;
          } else {
            link = &node->next;
          }
          continue;
        }
        if (!HasLiveNode(node->next)) {
          // The last live one; registrations behind it are all gone.
          if (firing_ == 1) FreeFrom(node);
          last = node->handler;  // a copy: another thread may free the node once unlocked
          break;
        }
        node->handler(args...);
        link = &node->next;
      }
    }
    lock.unlock();
    if (last) last(args...);
  }

  // Takes and releases the lock, waiting at most `wait`; false when it stayed taken. For
  // tests and diagnostics on a thread other than a firing one (the lock is recursive).
  bool LockFreeWithin(std::chrono::milliseconds wait) const {
    if (!lock_.try_lock_for(wait)) return false;
    lock_.unlock();
    return true;
  }

  // Live registrations (for tests and diagnostics); unlinks nothing.
  size_t Count() const {
    std::lock_guard<std::recursive_timed_mutex> lock(lock_);
    size_t n = 0;
    for (Node* p = head_; p; p = p->next) n += (!p->removed && p->alive->IsAlive()) ? 1 : 0;
    return n;
  }
  // Registrations still linked, live or not.
  size_t LinkedCount() const {
    std::lock_guard<std::recursive_timed_mutex> lock(lock_);
    size_t n = 0;
    for (Node* p = head_; p; p = p->next) ++n;
    return n;
  }

 private:
  struct HandlerKey {
    unsigned char bytes[16];
    bool operator==(const HandlerKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
  };
  struct Node {
    bool removed = false;
    Node* next = nullptr;
    const void* listener = nullptr;
    HandlerKey key{};
    Handler handler;
    std::shared_ptr<const AliveToken> alive;
  };

  void Push(const void* listener, const HandlerKey& key, Handler handler, const AliveMarker& marker) {
    auto* node = new Node;
    node->listener = listener;
    node->key = key;
    node->handler = std::move(handler);
    node->alive = marker.Token();
    std::lock_guard<std::recursive_timed_mutex> lock(lock_);
    node->next = head_;
    head_ = node;
  }

  void Flag(const void* listener, const HandlerKey* key) {
    std::lock_guard<std::recursive_timed_mutex> lock(lock_);
    for (Node* p = head_; p; p = p->next) {
      if (p->listener == listener && (!key || p->key == *key)) p->removed = true;
    }
  }

  static bool HasLiveNode(const Node* p) {
    for (; p; p = p->next) {
      if (!p->removed && p->alive->IsAlive()) return true;
    }
    return false;
  }

  // Unlinks and frees every node after `node`.
  static void FreeFrom(Node* node) {
    while (Node* next = node->next) {
      node->next = next->next;
      delete next;
    }
  }

  void FreeAll() {
    while (head_) {
      Node* next = head_->next;
      delete head_;
      head_ = next;
    }
  }

  mutable std::recursive_timed_mutex lock_;
  Node* head_ = nullptr;
  int firing_ = 0;
};

}  // namespace kx
