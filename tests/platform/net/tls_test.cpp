// TLS: an untrusted certificate fails as a phone reports it, and the same
// server passes once its certificate is the trusted authority, which shows
// the failure really came from verification.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>

#include "platform/device/test_device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/loopback_server.h"
#include "platform/net/url_cache.h"
#include "tests/platform/net/net_test_support.h"

namespace platform {
namespace {

using testing::BodyText;
using testing::ErrorCode;
using testing::LoadAndWait;

// Writes a fresh self-signed certificate for 127.0.0.1 and its key as PEM.
bool WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                const std::filesystem::path& keyFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      ok = ok && ext && X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* c = std::fopen(certFile.c_str(), "w");
    FILE* k = std::fopen(keyFile.c_str(), "w");
    ok = c && k && PEM_write_X509(c, cert) &&
         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

TEST(CurlURLLoaderTLS, UnknownCertificateIsRefusedAndATrustedOneAccepted) {
  TestDevice td;
  auto cert = td.device().directory() / "cert.pem";
  auto key = td.device().directory() / "key.pem";
  ASSERT_TRUE(WriteSelfSignedCertificate(cert, key));

  LoopbackServer server({.tlsCertFile = cert.string(), .tlsKeyFile = key.string()});
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  ASSERT_TRUE(server.start().ok());
  ASSERT_EQ(server.baseURL().substr(0, 8), "https://");
  const std::string url = server.baseURL() + "/";

  URLLoaderOptions isolated{.cookies = std::make_shared<CookieStorage>(),
                            .cache = std::make_shared<URLCache>()};
  {
    auto untrusting = CurlURLLoader::Create(isolated);
    auto got = LoadAndWait(*untrusting, {.url = url});
    EXPECT_EQ(ErrorCode(got), kURLErrorServerCertificateUntrusted);
  }
  {
    auto trusting = CurlURLLoader::Create(isolated, {.caFile = cert.string()});
    EXPECT_EQ(BodyText(LoadAndWait(*trusting, {.url = url})), "secure");
  }
  server.stop();
}

TEST(LoopbackServerTLS, MissingCertificateFailsToStart) {
  LoopbackServer server({.tlsCertFile = "/nonexistent/cert.pem", .tlsKeyFile = "/nonexistent/key.pem"});
  Status started = server.start();
  EXPECT_FALSE(started.ok());
  EXPECT_FALSE(server.isRunning());
}

}  // namespace
}  // namespace platform
