#include "testing/cupsd.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace lorvane::testing {

namespace fs = std::filesystem;

void point_cups_at(const fs::path& socket) {
  setenv("CUPS_SERVER", socket.c_str(), 1);
  cupsSetServer(nullptr);  // read CUPS_SERVER again on next use
}

namespace {

// A socket bound and listening, closed at the end of its scope.
class Listener {
 public:
  // On the unix socket `path`.
  explicit Listener(const fs::path& path)
      : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The terminating null needs a byte too, hence >=: where sun_path has 108 bytes, 107
    // characters is the longest path. The strcpy below relies on this check.
    if (path.native().size() >= sizeof address.sun_path)
      throw std::runtime_error("socket path too long: " + path.string());
    std::strcpy(address.sun_path, path.c_str());
    listen_on(reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // On a free TCP port of 127.0.0.1.
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // sin_port stays 0, which lets the kernel pick a free port; port() asks for it afterwards.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listen_on(reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Closes this process's descriptor only; a child holding its own copy goes on listening.
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  int port() const {
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

 private:
  void listen_on(sockaddr* address, socklen_t length) {
    // The descriptor from the initializer is checked here. Evaluation stops at the first failure,
    // so errno belongs to that call.
    if (fd_ < 0 || bind(fd_, address, length) != 0 || listen(fd_, 64) != 0)
      throw std::runtime_error(std::string("cannot listen for cupsd: ") +
                               std::strerror(errno));
  }

  int fd_;
};

}  // namespace

PrivateCupsd::PrivateCupsd(const std::string& extra_conf, bool loopback_port)
    : socket_(dir_.path() / "cups.sock") {
  const fs::path& root = dir_.path();
  // Filters run as the lp user and must reach the spool.
  chmod(root.c_str(), 0755);
  for (const char* sub :
       {"spool", "spool/tmp", "cache", "state", "logs", "out"})
    fs::create_directories(root / sub);
  write_file(root / "cupsd.conf",
             "LogLevel warn\nWebInterface No\nBrowsing No\n"
             // Handed its sockets, cupsd would leave when idle.
             "IdleExitTimeout 86400\n"
             "DefaultAuthType None\nMaxJobTime 60\nMaxJobs 0\n"
             // A job given back by its backend is tried again soon.
             "JobRetryInterval 2\nJobRetryLimit 100\n"
             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
             "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
             "  </Limit>\n</Policy>\n" +
                 extra_conf);
  // Its own ServerBin: the system's programs.
  const fs::path bin = root / "bin";
  fs::create_directories(bin / "backend");
  for (const auto& entry : fs::directory_iterator("/usr/lib/cups"))
    if (entry.path().filename() != "backend")
      fs::create_symlink(entry.path(), bin / entry.path().filename());
  for (const auto& entry : fs::directory_iterator("/usr/lib/cups/backend"))
    fs::create_symlink(entry.path(), bin / "backend" / entry.path().filename());
  // The network and USB backends, which Debian's cups package keeps aside
  // until it is configured: a server's queues reach printers through them.
  if (fs::exists("/usr/lib/cups/backend-available"))
    for (const auto& entry :
         fs::directory_iterator("/usr/lib/cups/backend-available"))
      if (!fs::exists(bin / "backend" / entry.path().filename()))
        fs::create_symlink(entry.path(),
                           bin / "backend" / entry.path().filename());
  write_file(root / "cups-files.conf",
             "FileDevice Yes\nServerBin " + bin.string() + "\nServerRoot " +
                 root.string() + "\nRequestRoot " + (root / "spool").string() +
                 "\nTempDir " + (root / "spool/tmp").string() + "\nCacheDir " +
                 (root / "cache").string() + "\nStateDir " +
                 (root / "state").string() + "\nErrorLog " +
                 (root / "logs/error_log").string() + "\nAccessLog " +
                 (root / "logs/access_log").string() + "\nPageLog " +
                 (root / "logs/page_log").string() + "\n");
  Listener local(socket_);
  std::optional<Listener> tcp;
  std::vector<int> sockets = {local.fd()};
  if (loopback_port) {
    tcp.emplace();
    sockets.push_back(tcp->fd());
    port_ = tcp->port();
  }
  cupsd_.emplace(
      std::vector<std::string>{"cupsd", "-l", "-c", root / "cupsd.conf", "-s",
                               root / "cups-files.conf"},
      EnvChanges{}, sockets);
  point_cups_at(socket_);
  if (!eventually(20, [&] {
        return run_command({"lpstat", "-r"}).out == "scheduler is running\n";
      }))
    throw std::runtime_error("cupsd did not start: " + error_log());
}

PrivateCupsd::~PrivateCupsd() {
  // Stopped while the scratch folder and CUPS_SERVER setting are still in place; the members
  // holding them go after this body.
  cupsd_.reset();
  cupsSetServer(nullptr);  // server_ puts CUPS_SERVER back; read it anew
}

void PrivateCupsd::admin(const std::vector<std::string>& argv) {
  // This server's, whichever CUPS_SERVER names now.
  auto result = run_command(argv, {"CUPS_SERVER=" + socket_.string()});
  if (result.status != 0)
    throw std::runtime_error(argv[0] + " failed: " + result.err);
}

void PrivateCupsd::add_queue(const std::string& name,
                             const std::string& page_size) {
  admin({"lpadmin", "-p", name, "-E", "-v", "file://" + output(name).string(),
         "-P", ppd_for(name, page_size)});
}

std::string PrivateCupsd::ppd_for(const std::string& name,
                                  const std::string& page_size) {
  std::string ppd =
      read_file("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
  for (const char* key :
       {"*DefaultPageSize: ", "*DefaultPageRegion: ", "*DefaultImageableArea: ",
        "*DefaultPaperDimension: "}) {
    size_t at = ppd.find(std::string("\n") + key);
    if (at == std::string::npos)
      throw std::runtime_error("no " + std::string(key));
    at += 1 + std::string(key).size();
    ppd.replace(at, ppd.find('\n', at) - at, page_size);
  }
  const fs::path copy = dir_.path() / (name + ".ppd");
  write_file(copy, ppd);
  return copy;
}

void PrivateCupsd::add_device_queue(const std::string& name,
                                    const std::string& device_uri,
                                    const std::vector<std::string>& options) {
  std::vector<std::string> argv = {
      "lpadmin", "-p", name, "-E", "-v", device_uri, "-P", ppd_for(name, "A4")};
  argv.insert(argv.end(), options.begin(), options.end());
  admin(argv);
}

void PrivateCupsd::add_raw_queue(const std::string& name) {
  admin({"lpadmin", "-p", name, "-E", "-v", "file://" + output(name).string()});
}

void PrivateCupsd::add_driverless_queue(const std::string& name,
                                        const std::string& printer_uri) {
  admin({"lpadmin", "-p", name, "-E", "-v", printer_uri, "-m", "everywhere"});
}

// Searching from the right allows dashes in queue names: "my-a4-12" gives 12 and so d00012-001. An
// id with no number at its end makes stoi throw.
fs::path PrivateCupsd::spooled(const std::string& job_id) const {
  // "a4-7" is job 7; the spool keeps its first document as d00007-001.
  const std::string number = job_id.substr(job_id.rfind('-') + 1);
  char name[32];
  snprintf(name, sizeof name, "d%05d-001", std::stoi(number));
  return dir_.path() / "spool" / name;
}

void PrivateCupsd::set_default(const std::string& name) {
  admin({"lpadmin", "-d", name});
}

fs::path PrivateCupsd::output(const std::string& name) const {
  return dir_.path() / "out" / (name + ".pdf");
}

std::vector<std::string> PrivateCupsd::completed_jobs(size_t at_least,
                                                      double seconds) const {
  std::vector<std::string> jobs;
  eventually(seconds, [&] {
    jobs.clear();
    std::istringstream lines(run_command({"lpstat", "-W", "completed", "-o"},
                                         {"CUPS_SERVER=" + socket_.string()})
                                 .out);
    for (std::string line; std::getline(lines, line);)
      jobs.push_back(line.substr(0, line.find(' ')));
    return jobs.size() >= at_least;
  });
  return jobs;
}

// The constructor calls this when startup fails, perhaps before cupsd has made a log; the text is
// then empty.
std::string PrivateCupsd::error_log() const {
  const fs::path log = dir_.path() / "logs/error_log";
  return fs::exists(log) ? read_file(log) : std::string();
}

}  // namespace lorvane::testing
