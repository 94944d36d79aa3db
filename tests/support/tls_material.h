// tls_material.h - certificates, keys and PKCS #12 that do not change from run to run.
#pragma once

#include "support/ber.h"

#include <string_view>

namespace qldapx_test::tls {

// PEM; self-signed, of the keys below, valid from 2020-01-02 03:04:05 to 2099-01-02 03:04:05.
inline const Bytes clientCertificate = // /DC=com/CN=client
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBNjCB3AIBATAKBggqhkjOPQQDAjAmMRMwEQYKCZImiZPyLGQBGRYDY29tMQ8w\n"
    "DQYDVQQDDAZjbGllbnQwIBcNMjAwMTAyMDMwNDA1WhgPMjA5OTAxMDIwMzA0MDVa\n"
    "MCYxEzARBgoJkiaJk/IsZAEZFgNjb20xDzANBgNVBAMMBmNsaWVudDBZMBMGByqG\n"
    "SM49AgEGCCqGSM49AwEHA0IABDROPTvRCKMTLv0+/F+9xBpdSexNKAgA0MQ6pVuc\n"
    "6bkb+9g/vSE+x2h3c3CzEiuN48qXBoKp/aZZLjp3QDnZJe8wCgYIKoZIzj0EAwID\n"
    "SQAwRgIhAKebAYkcDnX7eAE4fD/RorO0gdFOoGOVWZPw2WySb6xfAiEAsqoBkvru\n"
    "D6+vflpaHrIZPWon/NJVe+zYrJ6ZeKj3zf0=\n"
    "-----END CERTIFICATE-----\n";
inline const Bytes otherCertificate = // /DC=com/CN=other
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBMjCB2gIBAjAKBggqhkjOPQQDAjAlMRMwEQYKCZImiZPyLGQBGRYDY29tMQ4w\n"
    "DAYDVQQDDAVvdGhlcjAgFw0yMDAxMDIwMzA0MDVaGA8yMDk5MDEwMjAzMDQwNVow\n"
    "JTETMBEGCgmSJomT8ixkARkWA2NvbTEOMAwGA1UEAwwFb3RoZXIwWTATBgcqhkjO\n"
    "PQIBBggqhkjOPQMBBwNCAASGn1yZjINvqPL6B8HoiixA8p+fx24xDRYf11j1K6bL\n"
    "lcNdHnCGAb/e94Cg7GliFj7e+pL1aVNKfWSMxw87UsoiMAoGCCqGSM49BAMCA0cA\n"
    "MEQCIHQ2ThPeo6v5E22uYO80eRxSuoclD9oTXfqUL7DUAgBGAiAjYMFdw0MZRBDL\n"
    "W9ZHTwV1NBVIeH4INBPQ6Y/2VNLwUw==\n"
    "-----END CERTIFICATE-----\n";

// PKCS #8 without a password.
inline const Bytes clientKey = "-----BEGIN PRIVATE KEY-----\n"
                               "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgZmqV6Jh/QwUp2j3k\n"
                               "bU6htqALoZJWGBkKJ56SWbE6uVKhRANCAAQ0Tj070QijEy79PvxfvcQaXUnsTSgI\n"
                               "ANDEOqVbnOm5G/vYP70hPsdod3NwsxIrjePKlwaCqf2mWS46d0A52SXv\n"
                               "-----END PRIVATE KEY-----\n";
inline const Bytes otherKey = "-----BEGIN PRIVATE KEY-----\n"
                              "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgQ8Or+hWbvcd4EV1P\n"
                              "A9eUOlBNRqIfX8PMXm9c0zFl3KihRANCAASGn1yZjINvqPL6B8HoiixA8p+fx24x\n"
                              "DRYf11j1K6bLlcNdHnCGAb/e94Cg7GliFj7e+pL1aVNKfWSMxw87Usoi\n"
                              "-----END PRIVATE KEY-----\n";

// The client's key, encrypted with "secret", as PBES2 and with "Proc-Type: 4,ENCRYPTED".
inline const Bytes encryptedKey =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIHrMFYGCSqGSIb3DQEFDTBJMCgGCSqGSIb3DQEFDDAbBAj872jnMx7etgIBATAM\n"
    "BggqhkiG9w0CCQUAMB0GCWCGSAFlAwQBKgQQnqY/biaBbWFhM5eotIPqIgSBkF7J\n"
    "vcS6Pc2Xd6/NCT92IqqXIoUu8LyOdM0dGY4oRtJpJUcLPz73svt6j64v3FMM2ToI\n"
    "XdgYICB0sOUU9W9vBTWcURSTfWlTBLxALoGc9NG9sM0W0jVd7SyXjQ3iJykGHCUR\n"
    "azaUcQDWMO3+fDO6Zm5mhywHlJu31Nh0ioEST+9+ygCATFo3cUUyKWJDAnMWFQ==\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
inline const Bytes traditionalKey =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "Proc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,09FAB5C703D59D15BB23E07BF3F7FA2D\n"
    "\n"
    "tdKlTCIcikQvn97wNWcO9P7wPhp3tkWOA9T/5VIG8XY70Zhbg2wlfWUm1psIi72q\n"
    "ODb1EEnpfN/yUgR43O+eQYYEDUkzbQUVViSah98n0zrqYSpizLo2YyQvej7e81Vb\n"
    "uRViY85aNGUK1BAVnPEADKgBoGJ5hI9aPHGR0cBiWPc=\n"
    "-----END EC PRIVATE KEY-----\n";

constexpr char clientName[] = "/DC=com/CN=client";
constexpr char otherName[] = "/DC=com/CN=other";

// DER with the password "secret": the client's certificate and key, made by the openssl command.
// The modern one (AES-256) has the other certificate too, and is named "the client"; the legacy
// one has RC2-40 and triple DES.
Bytes modernPkcs12();
Bytes legacyPkcs12();

// What is no digit is skipped.
Bytes fromBase64(std::string_view text);
// Of one PEM block without headers.
Bytes derOf(std::string_view pem);

} // namespace qldapx_test::tls
