#pragma once
// OpenSSL, the TLS of libcurl and the DTLS of GStreamer's WebRTC elements, keeps state per thread and frees
// it when the thread ends, through a thread key; by default it also tears itself down from an exit handler,
// deleting that key. Threads outlive that handler: GLib keeps the streaming threads of a pipeline that has
// stopped for half a second before they end, so a program that exits soon after a stream ends has such
// threads end after the teardown, and what OpenSSL holds for them (their random generators) is lost, or
// used after it was freed. Called before anything else starts OpenSSL, this keeps OpenSSL whole until the
// process ends, so every thread's own state is freed when that thread ends.
namespace mv::http {

// Idempotent; only the first start of OpenSSL in the process decides, so every user of it calls this first.
void keep_tls_until_exit();

}  // namespace mv::http
