#pragma once
// A TLS server on 127.0.0.1 whose certificate no authority signed, as an antivirus or proxy that
// re-signs HTTPS shows itself to a program that checks certificates: the program must refuse it before
// any request reaches it. It answers every GET and POST with "{}" and counts what reached it.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace hm::test {

class UntrustedTlsServer {
public:
    UntrustedTlsServer();
    ~UntrustedTlsServer();
    UntrustedTlsServer(const UntrustedTlsServer&) = delete;
    UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

    bool Valid() const { return server_ != nullptr; }
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;
    std::size_t Requests() const { return requests_.load(); }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<std::size_t> requests_{0};
};

}  // namespace hm::test
