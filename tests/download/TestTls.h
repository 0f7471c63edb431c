// A self-signed certificate for 127.0.0.1, made at test time, and the TLS
// side of the test server.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

struct TestCertificate {
    SSL_CTX* context = nullptr;  // a server context holding the key and certificate
    std::string pemPath;         // the certificate alone, for a client to trust
};

// Makes a new key and certificate; the PEM file goes into folder.
TestCertificate MakeTestCertificate(const std::string& folder);
void FreeTestCertificate(TestCertificate& certificate);
