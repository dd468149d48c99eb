#pragma once
// The process-wide objects (configuration, preferences, project container, catalogue, text
// handler, ...) are built in one place, in a fixed order, by the program entry, which
// installs each here; code reaches them through TProcessWide<T>::Get(). Tests install their
// own instances with TProcessWideGuard.
#include <cassert>
#include <utility>

template <class T>
class TProcessWide {
public:
  static T& Get() {
    assert(Slot && "process-wide object used before it was installed");
    return *Slot;
  }
  static bool Installed() { return Slot != nullptr; }
  static void Install(T* instance) { Slot = instance; }

private:
  inline static T* Slot = nullptr;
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
