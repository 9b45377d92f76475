#include "support/UntrustedTlsServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>

#include "support/TempDir.h"

namespace hm::test {

namespace {

// A certificate for 127.0.0.1, valid for an hour either side of now, signed by its own key.
void WriteSelfSigned(const std::string& cert, const std::string& key) {
    // What EVP_EC_gen does, without its macro's cast of the curve's name to a writable string.
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, pkey, EVP_sha256());
    std::FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
}

}  // namespace

UntrustedTlsServer::UntrustedTlsServer() {
    // The server reads its files once, when it is made.
    const TempDir dir;
    const std::string cert = dir / "cert.pem", key = dir / "key.pem";
    WriteSelfSigned(cert, key);
    auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!server->is_valid()) return;
    const auto answer = [this](const httplib::Request&, httplib::Response& res) {
        ++requests_;
        res.set_content("{}", "application/json");
    };
    server->Get(".*", answer);
    server->Post(".*", answer);
    port_ = server->bind_to_any_port("127.0.0.1");
    server_ = std::move(server);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Debian's cpp-httplib has no wait_until_ready().
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UntrustedTlsServer::~UntrustedTlsServer() {
    if (!server_) return;
    server_->stop();
    thread_.join();
}

std::string UntrustedTlsServer::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace hm::test
