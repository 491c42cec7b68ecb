/*
 * Holds the objects the rest of the app shares: resource manager, device, configuration, task
 * queue and three services built on first use. The service getters and setters share
 * servicesMutex_, and the getters hand out raw pointers that the core keeps owning. iOSAppCore
 * adds the single process-wide instance and the way onto the main thread.
 */
#include "app/AppCore.h"

#include "app/DocumentSessionLoader.h"
#include "app/ListEntry.h"
#include "app/MetaDataCache.h"
#include "common/FrameMemory.h"
#include "common/ResourceManager.h"
#include "platform/MainThread.h"

namespace Kelvane::Mobile::App {

// The members are built in declaration order, so the configuration sees the
// resource manager and the device already stored.
AppCore::AppCore(std::unique_ptr<Device> device)
    : resourceManager_(ResourceManager::Instance()),
      device_(std::move(device)),
      configuration_(this) {
    // Pages pass from thread to thread; each page's frames go back when freed.
    mapLargeBlocksApart();
    taskQueue_.suspend(false);
    taskQueue_.setMinimumLevel(Priority2);
}

// Waits for the queue before any member is destroyed, since running tasks may still use the core.
AppCore::~AppCore() { taskQueue_.waitUntilStopped(); }

// Creation and load happen under servicesMutex_, so other threads never get a cache that is still
// loading. The mutex is not recursive: load must not ask the core for one of these services on the
// same thread.
MetaDataCache* AppCore::metaDataCache() const {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    if (!metaDataCache_) {
        metaDataCache_.reset(_createMetaDataCache());
        metaDataCache_->load();
    }
    return metaDataCache_.get();
}

DocumentListEntryFactory* AppCore::listEntryFactory() const {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    if (!listEntryFactory_)
        listEntryFactory_ = std::make_unique<DocumentListEntryFactory>(const_cast<AppCore*>(this));
    return listEntryFactory_.get();
}

DocumentSessionLoader* AppCore::documentSessionLoader() const {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    if (!sessionLoader_)
        sessionLoader_ = std::make_unique<DocumentSessionLoader>(const_cast<AppCore*>(this));
    return sessionLoader_.get();
}

// Destroys the previous cache, so pointers from earlier metaDataCache calls dangle; replace it
// before others use it. The new cache is not loaded here, and after a null one the getter builds
// the default again.
void AppCore::setMetaDataCache(std::unique_ptr<MetaDataCache> cache) {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    metaDataCache_ = std::move(cache);
}

void AppCore::setListEntryFactory(std::unique_ptr<DocumentListEntryFactory> factory) {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    listEntryFactory_ = std::move(factory);
}

void AppCore::setDocumentSessionLoader(std::unique_ptr<DocumentSessionLoader> loader) {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    sessionLoader_ = std::move(loader);
}

MetaDataCache* AppCore::_createMetaDataCache() const {
    return new iOSMetaDataCache(const_cast<AppCore*>(this));
}

std::atomic<AppCore*> iOSAppCore::instance_{nullptr};
std::mutex iOSAppCore::InstanceMutex;

AppCore* iOSAppCore::Instance() {
    // Once the core exists, callers take this path without locking. The acquire pairs with the
    // release store below, so whoever sees the pointer also sees a fully built core.
    AppCore* core = instance_.load(std::memory_order_acquire);
    if (core) return core;
    std::lock_guard<std::mutex> lock(InstanceMutex);
    // Checked again because another thread may have built the core while this one waited; relaxed
    // is enough, as the mutex already orders the two.
    core = instance_.load(std::memory_order_relaxed);
    if (!core) {
        core = new iOSAppCore(std::make_unique<iOSDevice>());  // lives as long as the process
        instance_.store(core, std::memory_order_release);
    }
    return core;
}

// May return before the function has run, so the function must own whatever it captures.
void iOSAppCore::callInMainThread(std::function<void()> function) const {
    paperon::platform::MainThread::runAsync(std::move(function));
}

}  // namespace Kelvane::Mobile::App
