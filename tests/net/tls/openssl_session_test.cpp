#include "net/tls/openssl_session.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not installed with g++).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "net/tls/openssl_util.h"
#include "tls_test_util.h"

namespace {

using namespace tls_test;
using Network::NetManager;
using Network::OpenSSLSessionImpl;
using Network::TcpSecureSock;

// Without the server's certificate files clients work, and a process that
// only connects never looks for those files nor reports them missing; an
// accepted TLS connection cannot get a session: the server context is
// missing and says why, once, and the connection is closed and never
// reported.
TEST(OpenSSLSessionTest, WithoutCertificatesOnlyClientsWork) {
  TlsFolder folder(TlsFolder::Certs::None);
  EXPECT_TRUE(folder.Initialized().IsOk()) << text::UTF16_UTF8(folder.Initialized().GetErrorStr());
  std::wstring const missing =
      L"SSL_CTX_use_certificate_file failed to load " + text::UTF8_UTF16(folder.CertFile());

  // A client against a TLS echo that has a certificate of its own.
  test_support::TempDir peerDir;
  ASSERT_TRUE(MakeCertificate(peerDir / "peer.pem", peerDir / "peer.key"));
  int const port = FreePort();
  auto const socat =
      SocatTlsServer(port, (peerDir / "peer.pem"), (peerDir / "peer.key"), "EXEC:cat");
  NetManager manager(L"nocerts", true, false);
  auto client = std::make_shared<RecordingUser>();
  auto sock = SecureConnect(manager, port, client);
  ASSERT_TRUE(Eventually([&] { return client->Connects() == 1; }));
  ASSERT_TRUE(sock->Send("abc", 3).IsOk());
  ASSERT_TRUE(Eventually([&] { return client->Bytes() == 3; }));
  std::vector<std::wstring> const asClient = folder.Log().Texts();
  EXPECT_EQ(CountContaining(asClient, L"server.pem"), 0);
  EXPECT_EQ(CountContaining(asClient, L"server SSL context"), 0);

  // The server side, twice: the files are looked for once.
  auto listenUser = std::make_shared<ListenUser>();
  int serverPort = 0;
  auto listener = Listen(manager, listenUser, true, serverPort);
  for (int i = 0; i < 2; ++i) {
    int const raw = RawConnect(serverPort);
    ASSERT_NE(raw, -1);
    EXPECT_TRUE(ReadBytes(raw, 1).empty());  // closed at once
    ::close(raw);
  }
  EXPECT_EQ(listenUser->Accepted(), 0u);
  std::vector<std::wstring> const asServer = folder.Log().Texts();
  EXPECT_EQ(CountContaining(asServer, missing), 1);
  EXPECT_EQ(CountContaining(asServer, L"Can't create global server SSL context"), 1);
}

// A key that does not belong to the certificate, of its type or of
// another, leaves no server context and says so when a server session
// needs it.
TEST(OpenSSLSessionTest, AMismatchedKeyIsRefused) {
  for (auto certs : {TlsFolder::Certs::MismatchedKeyType, TlsFolder::Certs::MismatchedKey}) {
    TlsFolder folder(certs);
    ASSERT_TRUE(folder.Made());
    EXPECT_TRUE(folder.Initialized().IsOk());
    NetManager manager(L"mismatch", false, false);
    auto owner = std::make_shared<TcpSecureSock>(manager);
    OpenSSLSessionImpl session(owner.get(), manager, ProcessDebugLog());
    session.InitContext(Network::SSLRoleServer);
    ErrInfo const created = session.CreateSSL();
    created.Silent();
    EXPECT_NE(created.GetErrorStr().find(L"Predefined SSL context is empty for server"),
              std::wstring::npos);
    EXPECT_EQ(CountContaining(folder.Log().Texts(),
                              L"SSL_CTX_check_private_key failed. The public key doesn't match to "
                              L"certificate"),
              1);
    EXPECT_EQ(CountContaining(folder.Log().Texts(), L"Can't create global server SSL context"), 1);
  }
  TlsFolder folder(TlsFolder::Certs::MismatchedKey);
  // Loading the files directly says the same.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ErrInfo const loaded =
      OpenSSLSessionImpl::LoadCertificates(ctx, folder.CertFile(), folder.KeyFile());
  EXPECT_EQ(loaded.GetErrorStr(),
            L"SSL_CTX_check_private_key failed. The public key doesn't match to certificate");
  loaded.Silent();
  ErrInfo const missing =
      OpenSSLSessionImpl::LoadCertificates(ctx, folder.Path() + "/none.pem", folder.KeyFile());
  EXPECT_EQ(missing.GetErrorStr(), L"SSL_CTX_use_certificate_file failed to load " +
                                       text::UTF8_UTF16(folder.Path() + "/none.pem"));
  missing.Silent();
  EXPECT_TRUE(OpenSSLSessionImpl::LoadCertificates(ctx, "", folder.KeyFile()).IsOk());
  SSL_CTX_free(ctx);
  ERR_clear_error();
}

// Ten thousand sessions made and cleaned keep one application-data index
// and leave no memory behind (the leak checker of the sanitizer build sees
// the rest at exit).
TEST(OpenSSLSessionTest, TenThousandSessionCyclesKeepOneIndexAndLeakNothing) {
  TlsFolder folder;
  ASSERT_TRUE(folder.Initialized().IsOk()) << folder.Initialized().GetErrorStr();
  NetManager manager(L"cycles", false, false);
  auto owner = std::make_shared<TcpSecureSock>(manager);
  OpenSSLSessionImpl session(owner.get(), manager, ProcessDebugLog());
  for (Network::SSLRole role : {Network::SSLRoleClient, Network::SSLRoleServer}) {
    session.InitContext(role);
    ASSERT_TRUE(session.CreateSSL().IsOk());
    session.Cleanup();
  }
  int const index = OpenSSLSessionImpl::GetSSLSockIndex();
  ASSERT_GT(index, 0);
  auto cycles = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ErrInfo const created = session.CreateSSL();
      if (!created.IsOk()) return false;
      session.Cleanup();
    }
    return true;
  };
#if defined(__SANITIZE_ADDRESS__)
  ASSERT_TRUE(cycles(1000));
  std::size_t const before = __sanitizer_get_current_allocated_bytes();
  ASSERT_TRUE(cycles(10000));
  std::size_t const after = __sanitizer_get_current_allocated_bytes();
  EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
#else
  ASSERT_TRUE(cycles(10000));
#endif
  EXPECT_EQ(OpenSSLSessionImpl::GetSSLSockIndex(), index);
  session.Cleanup();  // twice: still nothing
  EXPECT_EQ(session.GetSSLState(), Network::kSSLStateIdle);
  EXPECT_EQ(session.GetSSL(), nullptr);
  EXPECT_FALSE(session.HasConnection());
  // Initialised already: a second call does nothing.
  EXPECT_TRUE(OpenSSLSessionImpl::InitializeSSL(ProcessDebugLog()).IsOk());
}

// LogSSLErrors takes OpenSSL's queued errors only when the session logs.
TEST(OpenSSLSessionTest, LogSSLErrorsTakesTheQueueOnlyWithTheLogOn) {
  TlsFolder folder;
  NetManager quiet(L"quiet", false, false);
  auto owner = std::make_shared<TcpSecureSock>(quiet);
  OpenSSLSessionImpl silent(owner.get(), quiet, ProcessDebugLog());
  ERR_clear_error();
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  silent.LogSSLErrors(L"Here");
  EXPECT_NE(ERR_peek_error(), 0u);

  folder.Log().SetLogLevel(4);
  folder.Log().SetLogEnabled(L"NetManager", true);
  NetManager loud(L"loud", false, false);
  ASSERT_TRUE(loud.LogIsOn());
  OpenSSLSessionImpl logging(owner.get(), loud, ProcessDebugLog());
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  logging.LogSSLErrors(L"Here");
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_EQ(CountContaining(folder.Log().Texts(), L"Here: error:"), 2);
}

TEST(OpenSSLSessionTest, CertificateProblemBits) {
  struct Case {
    int error;
    std::uint32_t bit;
  } const cases[] = {
      {X509_V_OK, 0},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 0x1},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0x2},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0x2},
      {X509_V_ERR_CERT_HAS_EXPIRED, 0x4},
      {X509_V_ERR_CERT_NOT_YET_VALID, 0x4},
      {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, 0x8},
      {X509_V_ERR_INVALID_CA, 0x10},
      {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, 0x20},
      {X509_V_ERR_CRL_HAS_EXPIRED, 0x40},
      {X509_V_ERR_CERT_REVOKED, 0x80},
      {X509_V_ERR_PATH_LENGTH_EXCEEDED, 0x100},
      {X509_V_ERR_HOSTNAME_MISMATCH, 0x80000000},
  };
  for (auto const& c : cases)
    EXPECT_EQ(OpenSSLSessionImpl::CertProblemBit(c.error), c.bit) << c.error;
}

TEST(OpenSSLSessionTest, SmallHelpers) {
  TlsFolder folder;  // initialised, so OpenSSL's error texts are loaded
  std::string const long_text(5000, 'x');
  EXPECT_EQ(Network::string_format("%s|%d", long_text.c_str(), 7), long_text + "|7");
  EXPECT_EQ(Network::string_format("%d-%s", 3, "a"), "3-a");
  EXPECT_TRUE(openssl::SeedPRNG().IsOk());  // seeded already
  std::wstring const text = openssl::GetOpenSSLErrorStr(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_BAD_LENGTH));
  EXPECT_NE(text.find(L"bad length"), std::wstring::npos) << text;

  Network::SSLCertInfo info;
  EXPECT_EQ(info.certificateFile, "certs/json/server.pem");
  EXPECT_EQ(info.privateKeyFile, "certs/json/server.key");
  info.privateKeyPassword = "secret";
  char buffer[16] = {};
  EXPECT_EQ(OpenSSLSessionImpl::SSLPasswordCallback(buffer, sizeof(buffer), 0, &info), 6);
  EXPECT_EQ(std::string(buffer, 6), "secret");
  EXPECT_EQ(OpenSSLSessionImpl::SSLPasswordCallback(buffer, 3, 0, &info), 0);
}

}  // namespace
