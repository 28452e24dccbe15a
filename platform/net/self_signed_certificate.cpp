#include "platform/net/self_signed_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <utility>

#include "platform/device/atomic_file.h"

namespace platform {

namespace {

Status Failure(const std::string& what) {
  return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                            "cannot make a self-signed certificate: " + what);
}

// PEM text produced by `write` into a memory buffer.
template <typename Write>
std::optional<Data> ToPEM(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return std::nullopt;
  std::optional<Data> out;
  if (write(bio)) {
    char* bytes = nullptr;
    long length = BIO_get_mem_data(bio, &bytes);
    // The bytes belong to the BIO, so they are copied here before BIO_free releases them.
    out = Data(bytes, bytes + length);
  }
  BIO_free(bio);
  return out;
}

}  // namespace

Status WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                  const std::filesystem::path& keyFile) {
  return WriteSelfSignedCertificate(certFile, keyFile, {});
}

Status WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                  const std::filesystem::path& keyFile,
                                  const std::vector<std::string>& hostNames) {
  std::string altNames = "IP:127.0.0.1";
  for (const auto& host : hostNames) {
    // A name that would break the extension's syntax is not a host name.
    if (host.empty() || host.find_first_of(", :\n") != std::string::npos)
      return Failure("\"" + host + "\" is not a host name");
    altNames += ",DNS:" + host;
  }
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // Zero-based, so this is X.509 v3, the version that can carry the extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour before now until a day after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, altNames.c_str()},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // Once ok is false, no later extension is added, and the sign and PEM steps are skipped. The
      // extension is freed either way because X509_add_ext stores its own copy.
      ok = ok && ext && X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  std::optional<Data> certPEM, keyPEM;
  if (ok) {
    certPEM = ToPEM([&](BIO* bio) { return PEM_write_bio_X509(bio, cert) == 1; });
    keyPEM = ToPEM([&](BIO* bio) {
      return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!certPEM || !keyPEM) return Failure("OpenSSL refused");
  // If the certificate cannot be written, the key file is never written.
  if (Status s = WriteFileAtomically(certFile, *certPEM, 0644); !s) return s;
  return WriteFileAtomically(keyFile, *keyPEM, 0600);
}

}  // namespace platform
