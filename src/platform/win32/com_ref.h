#pragma once
// Ownership of COM objects and of the memory COM hands out, so that every
// path out of a function lets go of them.

#include <windows.h>
#include <objbase.h>

namespace quorvane::platform {

// One reference to a COM object, released with the holder.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }

  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  // For functions that hand out a reference: the one held before goes.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Memory from CoTaskMemAlloc (a mix format, a device id), freed with the holder.
template <typename T>
class CoTaskPtr {
 public:
  CoTaskPtr() = default;
  ~CoTaskPtr() { CoTaskMemFree(p_); }
  CoTaskPtr(const CoTaskPtr&) = delete;
  CoTaskPtr& operator=(const CoTaskPtr&) = delete;
  T** Out() {
    CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread, in the multithreaded apartment, for as long
// as the holder lives. A thread already in another apartment keeps it: its
// calls here work there too, and it is not left uninitialised by us.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // False only when COM could not be used on this thread at all.
  bool ok() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace quorvane::platform
