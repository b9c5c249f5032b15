// One outgoing interface of a connectable object: the container and connection point
// are embedded in the owner and keep it alive through its reference count.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "platform/comobject.h"
#include "platform/hostapi.h"

namespace kx {

template <typename Sink>
class SinkPoint {
 public:
  SinkPoint(IUnknown* owner, const Iid& sinkIid) : owner_(owner), iid_(sinkIid), container_(this), point_(this) {}
  SinkPoint(const SinkPoint&) = delete;
  SinkPoint& operator=(const SinkPoint&) = delete;

  // What the owner hands out for kIidIConnectionPointContainer (with a reference).
  IConnectionPointContainer* Container() { return &container_; }

  // A copy, so that a sink may unadvise while it is being called.
  std::vector<ComPtr<Sink>> Sinks() const {
    std::vector<ComPtr<Sink>> out;
    for (const auto& s : sinks_) out.push_back(s.second);
    return out;
  }
  bool Empty() const { return sinks_.empty(); }
  // Called after each successful Advise (e.g. to start reading once someone listens).
  void SetOnAdvise(std::function<void()> onAdvise) { onAdvise_ = std::move(onAdvise); }
  // Drops every sink (the owner is closing); the references go with them.
  void Clear() {
    std::vector<std::pair<uint32_t, ComPtr<Sink>>> gone;
    gone.swap(sinks_);
  }

 private:
  struct ContainerPart final : IConnectionPointContainer {
    explicit ContainerPart(SinkPoint* p) : self(p) {}
    HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
      return self->owner_->QueryInterface(iid, object);
    }
    uint32_t KX_STDCALL AddRef() override { return self->owner_->AddRef(); }
    uint32_t KX_STDCALL Release() override { return self->owner_->Release(); }
    HRESULT KX_STDCALL EnumConnectionPoints(IUnknown** out) override {
      if (out) *out = nullptr;
      return E_NOTIMPL;
    }
    HRESULT KX_STDCALL FindConnectionPoint(const Iid& iid, IConnectionPoint** out) override {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      if (iid != self->iid_) return CONNECT_E_NOCONNECTION;
      self->point_.AddRef();
      *out = &self->point_;
      return S_OK;
    }
    SinkPoint* self;
  };

  struct PointPart final : IConnectionPoint {
    explicit PointPart(SinkPoint* p) : self(p) {}
    HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
      if (object == nullptr) return E_POINTER;
      if (iid == kIidIUnknown || iid == kIidIConnectionPoint) {
        AddRef();
        *object = static_cast<IConnectionPoint*>(this);
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    uint32_t KX_STDCALL AddRef() override { return self->owner_->AddRef(); }
    uint32_t KX_STDCALL Release() override { return self->owner_->Release(); }
    HRESULT KX_STDCALL GetConnectionInterface(Iid* iid) override {
      if (iid == nullptr) return E_POINTER;
      *iid = self->iid_;
      return S_OK;
    }
    HRESULT KX_STDCALL GetConnectionPointContainer(IConnectionPointContainer** out) override {
      if (out == nullptr) return E_POINTER;
      self->container_.AddRef();
      *out = &self->container_;
      return S_OK;
    }
    HRESULT KX_STDCALL Advise(IUnknown* sink, uint32_t* cookie) override {
      if (sink == nullptr || cookie == nullptr) return E_POINTER;
      *cookie = 0;
      ComPtr<Sink> typed;
      if (FAILED(sink->QueryInterface(self->iid_, typed.PutVoid())) || !typed) {
        return CONNECT_E_CANNOTCONNECT;
      }
      try {
        self->sinks_.emplace_back(++self->lastCookie_, typed);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      *cookie = self->lastCookie_;
      if (self->onAdvise_) self->onAdvise_();
      return S_OK;
    }
    HRESULT KX_STDCALL Unadvise(uint32_t cookie) override {
      auto& sinks = self->sinks_;
      for (auto it = sinks.begin(); it != sinks.end(); ++it) {
        if (it->first != cookie) continue;
        ComPtr<Sink> gone = std::move(it->second);  // released after the list is consistent
        sinks.erase(it);
        return S_OK;
      }
      return CONNECT_E_NOCONNECTION;
    }
    HRESULT KX_STDCALL EnumConnections(IUnknown** out) override {
      if (out) *out = nullptr;
      return E_NOTIMPL;
    }
    SinkPoint* self;
  };

  IUnknown* owner_;
  Iid iid_;
  ContainerPart container_;
  PointPart point_;
  uint32_t lastCookie_ = 0;
  std::function<void()> onAdvise_;
  std::vector<std::pair<uint32_t, ComPtr<Sink>>> sinks_;
};

// A COM object with one outgoing interface: QueryInterface also answers the container.
template <typename I, typename Sink>
class Connectable : public ComObject<I> {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (object != nullptr && iid == kIidIConnectionPointContainer) {
      *object = sinks_.Container();
      this->AddRef();
      return S_OK;
    }
    return this->Answer(iid, own_, object);
  }

 protected:
  Connectable(const Iid& own, const Iid& sinkIid) : sinks_(this, sinkIid), own_(own) {}

  SinkPoint<Sink> sinks_;

 private:
  Iid own_;
};

}  // namespace kx
