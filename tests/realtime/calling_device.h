// A sound device with a thread of its own that asks for sound every 2 ms, a batch's worth at a
// time, as a sound card's callback does. While the clock's own thread runs the batches instead,
// it paces it one batch per 2 ms. Counts which thread ran each batch.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "host/realtime/realtime_clock.h"
#include "host/sound/sample_timing.h"

namespace realtime_test {

class CallingDevice final : public host::BatchOutput {
  public:
    CallingDevice() : thread_([this] { call(); }) {}
    ~CallingDevice() override {
        calling_.store(false);
        thread_.join();
    }
    CallingDevice(const CallingDevice&) = delete;
    CallingDevice& operator=(const CallingDevice&) = delete;

    void render_until(pcsim::Clocks until) override {
        rendered_until.store(until);
        ++(std::this_thread::get_id() == device_thread_.load() ? device_batches : clock_batches);
    }
    void flush() override {}
    bool paces() const override { return true; }
    void wait_until_wanted() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
    bool make_sound_on_request(host::SoundMaker* maker) override {
        std::lock_guard lock(maker_mutex_);
        maker_ = maker;
        return true;
    }

    // Whether the device asks at all (false: it has stopped, as an unplugged card does).
    std::atomic<bool> asking{true};
    std::atomic<pcsim::Clocks> rendered_until{0};
    std::atomic<int> device_batches{0};
    std::atomic<int> clock_batches{0};

  private:
    void call() {
        device_thread_.store(std::this_thread::get_id());
        while (calling_.load()) {
            if (asking.load()) {
                std::lock_guard lock(maker_mutex_);
                if (maker_ != nullptr) {
                    const pcsim::Clocks wanted_until =
                        rendered_until.load() + host::RealTimeClock::batch_clocks;
                    maker_->make_sound([&]() -> std::size_t {
                        const pcsim::Clocks rendered = rendered_until.load();
                        if (rendered >= wanted_until) return 0;
                        return host::samples_before(wanted_until) - host::samples_before(rendered) +
                               1;
                    });
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> calling_{true};
    std::atomic<std::thread::id> device_thread_{};
    std::mutex maker_mutex_;
    host::SoundMaker* maker_ = nullptr;  // guarded by maker_mutex_
    std::thread thread_;
};

}  // namespace realtime_test
