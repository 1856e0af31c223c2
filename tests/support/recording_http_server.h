#pragma once
// A tiny HTTP/1.1 server on a loopback port for tests: it records every
// request it receives and answers each with what the test's handler says.
// One connection at a time, "Connection: close" after every answer.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test {

struct THttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
};

struct THttpResponse {
  int status = 200;
  std::string contentType = "text/xml; charset=utf-8";
  std::string body;
};

class RecordingHttpServer {
public:
  using Handler = std::function<THttpResponse(const THttpRequest &)>;

  explicit RecordingHttpServer(Handler handler);
  ~RecordingHttpServer();

  RecordingHttpServer(const RecordingHttpServer &) = delete;
  RecordingHttpServer &operator=(const RecordingHttpServer &) = delete;

  int Port() const { return m_port; }
  /// "http://127.0.0.1:PORT/webservices/qeltavws.dll"
  std::string BaseAddress() const;

  std::vector<THttpRequest> Requests() const;
  THttpRequest LastRequest() const;

private:
  void serve();
  void handle(int client);

  Handler m_handler;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<THttpRequest> m_requests;
  std::thread m_thread;
};

/// A SOAP 1.1 envelope in the form a Delphi-built service sends: the
/// response element with prefix NS1 and typed children.
std::string SoapResponseEnvelope(const std::string &operation, const std::string &innerXml);

/// A SOAP 1.1 fault envelope.
std::string SoapFaultEnvelope(const std::string &faultString);

} // namespace tavro::test
