#pragma once
// The process-wide objects (configuration, preferences, project container, catalogue, text
// handler, ...) are built in one place, in a fixed order, by the program entry, which
// installs each here; code reaches them through TProcessWide<T>::Get(). Tests install their
// own instances with TProcessWideGuard. An owner may instead leave a builder that makes the
// object on its first use (SetBuilder).
#include <cassert>
#include <functional>
#include <utility>

template <class T>
class TProcessWide {
public:
  static T& Get() {
    if (!Slot && Builder)
      Builder();
    assert(Slot && "process-wide object used before it was installed");
    return *Slot;
  }
  // True once the object exists; an object left to a builder is not installed before its use.
  static bool Installed() { return Slot != nullptr; }
  static void Install(T* instance) { Slot = instance; }
  // Run by Get() while no object is installed; it builds and installs the object. An empty
  // builder removes it.
  static void SetBuilder(std::function<void()> builder) { Builder = std::move(builder); }

private:
  inline static T* Slot = nullptr;
  inline static std::function<void()> Builder;
};

// Installs an object for one scope and restores the previous one afterwards.
template <class T>
class TProcessWideGuard {
public:
  explicit TProcessWideGuard(T& instance) : Previous(TProcessWide<T>::Installed() ? &TProcessWide<T>::Get() : nullptr) {
    TProcessWide<T>::Install(&instance);
  }
  ~TProcessWideGuard() { TProcessWide<T>::Install(Previous); }
  TProcessWideGuard(const TProcessWideGuard&) = delete;
  TProcessWideGuard& operator=(const TProcessWideGuard&) = delete;

private:
  T* Previous;
};

// An object that is installed for as long as it lives: the owners of the process-wide
// objects hold one per object, so declaring them in order builds and installs them in that
// order and destroys them in the reverse one.
template <class T>
class TProcessWideObject {
public:
  template <class... A>
  explicit TProcessWideObject(A&&... args) : Object(std::forward<A>(args)...) {}

  T& Get() { return Object; }

private:
  T Object;
  TProcessWideGuard<T> Guard{Object};
};
