// workers: a window surface that passes calls on only while its gate is open. A new search
// closes the gate of the one before, so rows and texts of a superseded search stop reaching
// the window; the check runs on the window's thread, in the same step as the call it guards.
#pragma once

#include "workers/WindowSurface.h"

#include <atomic>
#include <memory>

namespace zvrd {

class GatedSurface : public WindowSurface {
public:
    explicit GatedSurface(WindowSurface& target) : m_target(target) {}

    // Call on the window's thread: no call of this surface reaches the window afterwards.
    void close() { *m_open = false; }

    void setStatusText(const QString& text) override {
        pass([text](WindowSurface& to) { to.setStatusText(text); });
    }
    void addResultRow(const QString& site, const QString& name, const QString& author,
                      const QString& latestChapter, const QString& url) override {
        pass([=](WindowSurface& to) { to.addResultRow(site, name, author, latestChapter, url); });
    }
    int resultCount() override {
        int count = 0;
        m_target.runOnWindowThread([&] { count = m_target.resultCount(); });
        return count;
    }
    void clearResults() override {
        pass([](WindowSurface& to) { to.clearResults(); });
    }
    void showResultList() override {
        pass([](WindowSurface& to) { to.showResultList(); });
    }
    void showPageView() override {
        pass([](WindowSurface& to) { to.showPageView(); });
    }
    void navigatePageView(const QString& path) override {
        pass([path](WindowSurface& to) { to.navigatePageView(path); });
    }
    void reloadPageView(const QString& path) override {
        pass([path](WindowSurface& to) { to.reloadPageView(path); });
    }
    void setProgress(int stored, int failed, int total) override {
        pass([=](WindowSurface& to) { to.setProgress(stored, failed, total); });
    }
    void setProgressNote(const QString& note) override {
        pass([note](WindowSurface& to) { to.setProgressNote(note); });
    }
    void runOnWindowThread(const std::function<void()>& work) override {
        m_target.runOnWindowThread([&] {
            if (*m_open)
                work();
        });
    }

private:
    // Posted, not waited for: the gate is looked at on the window's thread when the call gets
    // there, after everything posted before it; the flag outlives this surface.
    template <typename F> void pass(F work) {
        m_target.postToWindowThread([open = m_open, &to = m_target, work = std::move(work)] {
            if (*open)
                work(to);
        });
    }

    WindowSurface& m_target;
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(true);
};

} // namespace zvrd
