#include "testing/cupsd.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace lorvane::testing {

namespace fs = std::filesystem;

void point_cups_at(const fs::path& socket) {
  setenv("CUPS_SERVER", socket.c_str(), 1);
  cupsSetServer(nullptr);  // read CUPS_SERVER again on next use
}

PrivateCupsd::PrivateCupsd(const std::string& extra_conf)
    : socket_(dir_.path() / "cups.sock") {
  const fs::path& root = dir_.path();
  // Filters run as the lp user and must reach the spool.
  chmod(root.c_str(), 0755);
  for (const char* sub :
       {"spool", "spool/tmp", "cache", "state", "logs", "out"})
    fs::create_directories(root / sub);
  write_file(root / "cupsd.conf",
             "Listen " + socket_.string() +
                 "\n"
                 "LogLevel warn\nWebInterface No\nBrowsing No\n"
                 "DefaultAuthType None\nMaxJobTime 60\nMaxJobs 0\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                 "  </Limit>\n</Policy>\n" +
                 extra_conf);
  write_file(root / "cups-files.conf",
             "FileDevice Yes\nServerRoot " + root.string() + "\nRequestRoot " +
                 (root / "spool").string() + "\nTempDir " +
                 (root / "spool/tmp").string() + "\nCacheDir " +
                 (root / "cache").string() + "\nStateDir " +
                 (root / "state").string() + "\nErrorLog " +
                 (root / "logs/error_log").string() + "\nAccessLog " +
                 (root / "logs/access_log").string() + "\nPageLog " +
                 (root / "logs/page_log").string() + "\n");
  pid_ = fork();
  if (pid_ == 0) {
    execlp("cupsd", "cupsd", "-f", "-c", (root / "cupsd.conf").c_str(), "-s",
           (root / "cups-files.conf").c_str(), nullptr);
    _exit(127);
  }
  point_cups_at(socket_);
  if (!eventually(20, [&] {
        return run_command({"lpstat", "-r"}).out == "scheduler is running\n";
      }))
    throw std::runtime_error("cupsd did not start: " + error_log());
}

PrivateCupsd::~PrivateCupsd() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  cupsSetServer(nullptr);  // server_ puts CUPS_SERVER back; read it anew
}

void PrivateCupsd::admin(const std::vector<std::string>& argv) {
  auto result = run_command(argv);
  if (result.status != 0)
    throw std::runtime_error(argv[0] + " failed: " + result.err);
}

void PrivateCupsd::add_queue(const std::string& name,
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
  admin({"lpadmin", "-p", name, "-E", "-v", "file://" + output(name).string(),
         "-P", copy});
}

void PrivateCupsd::add_raw_queue(const std::string& name) {
  admin({"lpadmin", "-p", name, "-E", "-v", "file://" + output(name).string()});
}

void PrivateCupsd::add_driverless_queue(const std::string& name,
                                        const std::string& printer_uri) {
  admin({"lpadmin", "-p", name, "-E", "-v", printer_uri, "-m", "everywhere"});
}

fs::path PrivateCupsd::spooled(const std::string& job_id) const {
  // "a4-7" is job 7; the spool keeps its first document as d00007-001.
  const std::string number = job_id.substr(job_id.rfind('-') + 1);
  char name[32];
  snprintf(name, sizeof name, "d%05d-001", std::stoi(number));
  return dir_.path() / "spool" / name;
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port");
  close(fd);
  return ntohs(address.sin_port);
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
    std::istringstream lines(
        run_command({"lpstat", "-W", "completed", "-o"}).out);
    for (std::string line; std::getline(lines, line);)
      jobs.push_back(line.substr(0, line.find(' ')));
    return jobs.size() >= at_least;
  });
  return jobs;
}

std::string PrivateCupsd::error_log() const {
  const fs::path log = dir_.path() / "logs/error_log";
  return fs::exists(log) ? read_file(log) : std::string();
}

}  // namespace lorvane::testing
