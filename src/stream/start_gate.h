#pragma once
// Lets one stream start (or stop) run at a time, so that a start can never record its session over
// another's, nor after a stop that came while it ran, and leave that engine running with nobody to stop it.
// Waiting does not block a worker thread; waiters pass in the order they came.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace mv::stream {

class StartGate {
  public:
    class Pass {
      public:
        explicit Pass(StartGate* gate) : gate_(gate) {}
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        Pass(const Pass&) = delete;
        ~Pass() {
            if (gate_) gate_->tokens_.try_send(asio::error_code{}, true);
        }

      private:
        StartGate* gate_;
    };

    explicit StartGate(const asio::any_io_executor& executor) : tokens_(executor, 1) {
        tokens_.try_send(asio::error_code{}, true);
    }

    asio::awaitable<Pass> enter() {
        co_await tokens_.async_receive(asio::use_awaitable);
        co_return Pass(this);
    }

  private:
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> tokens_;
};

}  // namespace mv::stream
