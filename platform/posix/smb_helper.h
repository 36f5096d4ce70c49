// One process of the SMB helper (docs/smb-helper-protocol.md), started without a shell, its
// standard input and output two pipes of ours. It serves one request at a time. Every wait for
// it is bounded: silence longer than AnswerSilence() ends it (killed) and fails with ETIMEDOUT.
// Fails by returning an errno value; nothing throws.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace sys::smb {

// How long a helper may stay silent while an answer is due: longer than the helper's own bound
// on each call to the server (HelperCallTimeout), so a slow server is reported by the helper.
std::chrono::milliseconds AnswerSilence();
std::chrono::milliseconds HelperCallTimeout();

constexpr uint32_t kLinkVersion = 3;

class Helper {
public:
  // Starts `program` and greets it. Null with the reason in `error` where it cannot be started
  // (the system's error), does not answer (ETIMEDOUT, EIO) or speaks no version of ours (EPROTO).
  static std::unique_ptr<Helper> Start(const std::string& program, const std::string& credentials,
                                       int& error);
  // Ends the helper: its input closed, which ends it; reaped when it has gone.
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // 0, or the error: the helper is then of no further use.
  int Send(const std::string& frame);
  // The next frame's body (type byte first); 0, ETIMEDOUT after the silence bound, EIO when the
  // helper ended or sent what is no frame. After an error the helper has been killed.
  int Receive(std::string& body);
  // Kills the helper at once, for an answer that is not waited for.
  void Kill();
  // The protocol version agreed in the hello: 2 and later read files as listed (`P`),
  // kLinkVersion and later tell the link's round trip (`T`).
  uint32_t Version() const { return version_; }

private:
  Helper(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  bool Fill(size_t want, int& error);

  pid_t pid_;
  int in_;  // its standard input
  int out_; // its standard output
  std::string buffer_;
  size_t begin_ = 0;
  uint32_t version_ = 1;
};

} // namespace sys::smb
