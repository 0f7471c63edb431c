/*
 * Builds a throwaway P-256 key and a certificate signed with that same key, then hands them out in
 * two forms: a server context for TestServer and a PEM file a client can load as its trusted CA.
 */
#include "TestTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace {
void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate, as it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}
}  // namespace

TestCertificate MakeTestCertificate(const std::string& folder) {
    TestCertificate result;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    // Clients match an IP address in a URL against IP entries, not DNS names.
    AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
    // Signed last, because the signature covers every field set above.
    X509_sign(certificate, key, EVP_sha256());

    result.pemPath = folder + "test-ca.pem";
    if (FILE* f = std::fopen(result.pemPath.c_str(), "wb")) {
        PEM_write_X509(f, certificate);
        std::fclose(f);
    }
    result.context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(result.context, certificate);
    SSL_CTX_use_PrivateKey(result.context, key);
    // The context holds its own references to both, so these can go.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

// Call this only after the server using the context is destroyed, as it makes a session from it
// per connection. The null makes a second call harmless.
void FreeTestCertificate(TestCertificate& certificate) {
    SSL_CTX_free(certificate.context);
    certificate.context = nullptr;
}
