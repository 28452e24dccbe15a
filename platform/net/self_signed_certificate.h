// A throw-away TLS identity for loopback servers, so that certificate
// verification can be exercised without any outside authority.
#ifndef ORVIK_PLATFORM_NET_SELF_SIGNED_CERTIFICATE_H_
#define ORVIK_PLATFORM_NET_SELF_SIGNED_CERTIFICATE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

// Writes a fresh self-signed certificate for 127.0.0.1 (also its own
// authority, so a client can be told to trust it) and its private key, both
// as PEM. The key file is created with mode 0600.
Status WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                  const std::filesystem::path& keyFile);
// The same, also valid for the host names given (a loopback server that
// stands in for routed service hosts, see HostRoutes).
Status WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                  const std::filesystem::path& keyFile,
                                  const std::vector<std::string>& hostNames);

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_SELF_SIGNED_CERTIFICATE_H_
