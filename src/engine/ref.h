// Generation-safe references to engine objects. A Ref reads as none once its object is destroyed,
// so scripts can hold references across frames the way they hold them in the mainstream engine.
// Depends on: recycler.h (life blocks come and go with every object and tween). Main thread only (the reference count is not atomic on purpose: refs are
// copied every frame and never cross threads).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/recycler.h"

namespace ar {

class Object;

// Shared between an object and every Ref to it; outlives the object while Refs remain.
struct LifeBlock {
  AR_RECYCLED
  Object* object = nullptr;
  uint32_t refs = 0;

  void Retain() { ++refs; }
  void Release() {
    if (--refs == 0) delete this;
  }
};

// Thrown when a script dereferences a destroyed or unset reference. The engine catches it around
// every callback, logs it on the exception channel and carries on with the next component, which
// is what the scripts' authors expect from a missing scene reference.
class MissingReferenceError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
  // The Ref that was dereferenced, so the report can name the field holding it; null when a
  // script raised the error itself.
  MissingReferenceError(const char* what, const void* ref, bool destroyed)
      : std::logic_error(what), ref_(ref), destroyed_(destroyed) {}
  const void* ref() const { return ref_; }
  bool destroyed() const { return destroyed_; }

 private:
  const void* ref_ = nullptr;
  bool destroyed_ = false;
};

// Base of everything a Ref can point at.
class Object {
 public:
  Object() : life_(new LifeBlock{this, 1}) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() {
    life_->object = nullptr;
    life_->Release();
  }

  LifeBlock* life() const { return life_; }

 private:
  LifeBlock* life_;
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : block_(p ? static_cast<const Object*>(p)->life() : nullptr) { Retain(); }
  Ref(const Ref& o) : block_(o.block_) { Retain(); }
  Ref(Ref&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : block_(o.block()) {
    Retain();
  }
  ~Ref() { Drop(); }

  Ref& operator=(const Ref& o) {
    if (block_ != o.block_) {
      Drop();
      block_ = o.block_;
      Retain();
    }
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Drop();
      block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
  }
  Ref& operator=(std::nullptr_t) {
    Drop();
    return *this;
  }

  T* get() const { return block_ && block_->object ? static_cast<T*>(block_->object) : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return &Deref(); }
  T& operator*() const { return Deref(); }

  // Two refs are equal when they name the same object, alive or not.
  bool operator==(const Ref& o) const { return block_ == o.block_ || (!get() && !o.get()); }
  bool operator==(const T* p) const { return get() == p; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }

  LifeBlock* block() const { return block_; }

 private:
  T& Deref() const {
    T* p = get();
    if (!p) {
      throw MissingReferenceError(block_ ? "the object behind this reference has been destroyed"
                                         : "the reference is not set",
                                  this, block_ != nullptr);
    }
    return *p;
  }
  void Retain() {
    if (block_) block_->Retain();
  }
  void Drop() {
    if (block_) std::exchange(block_, nullptr)->Release();
  }

  LifeBlock* block_ = nullptr;
};

}  // namespace ar
