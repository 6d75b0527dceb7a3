#include "link/Trust.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>

#include "base/Files.h"
#include "base/Queue.h"
#include "platform/Facilities.h"
#include "services/Log.h"

namespace orv::link {
namespace {

namespace fs = std::filesystem;
using services::Log::info;

constexpr const char* kIdentityFile = "identity.key";
constexpr const char* kListFile = "trusted.json";
// The directory's name under $XDG_DATA_HOME.
constexpr const char* kApplicationIdentifier = "orvelline";
// Far above any real list (an entry is about 150 bytes); bounds what a read allocates.
constexpr std::size_t kMaxListBytes = 4u << 20;

enum class Read { ok, missing, damaged };

struct ListFile {
  Read state = Read::missing;
  std::vector<TrustedPeer> peers;
  std::string problem;
};

ListFile readList(const fs::path& file) {
  ListFile out;
  auto text = base::readFile(file, kMaxListBytes);
  if (!text) {
    out.state = text.error().code == base::Errc::notFound ? Read::missing : Read::damaged;
    out.problem = text.error().text;
    return out;
  }
  auto peers = decodeTrustedPeers(*text);
  if (!peers) {
    out.state = Read::damaged;
    out.problem = "keine gültige Liste";
    return out;
  }
  out.state = Read::ok;
  out.peers = std::move(*peers);
  return out;
}

// Moves a damaged file aside and logs it; false when it could not be moved, and then the
// file must not be replaced.
bool keepDamaged(const fs::path& file, const std::string& problem) {
  auto aside = base::keepAside(file);
  if (!aside) {
    info(file.filename().string() + " ist beschädigt (" + problem +
         "), Aufbewahren fehlgeschlagen: " + aside.error().text);
    return false;
  }
  info(file.filename().string() + " ist beschädigt (" + problem + ") und wurde als " +
       aside->filename().string() + " aufbewahrt");
  return true;
}

// Reads the identity; a file that is there but unusable is moved aside (its bytes are
// never logged) and a new key is made and saved.
X25519Key openIdentity(const fs::path& file) {
  bool writable = true;
  auto raw = base::readFile(file, 64);
  if (raw) {
    auto key = X25519Key::fromRaw(*raw);
    OPENSSL_cleanse(raw->data(), raw->size());
    if (key) return *key;
    writable = keepDamaged(file, std::to_string(raw->size()) + " Bytes statt 32");
  } else if (raw.error().code != base::Errc::notFound) {
    writable = keepDamaged(file, raw.error().text);
  }
  X25519Key fresh = X25519Key::generate();
  SecretKey bytes = fresh.rawPrivate();
  if (!writable || !base::writeFileAtomic(file, bytes.view(), 0600))
    info("Schlüssel konnte nicht gespeichert werden");
  return fresh;
}

std::optional<base::FileLock> lockDirectory(const fs::path& dir) {
  auto lock = base::FileLock::take(dir / kListFile);
  if (!lock) return std::nullopt;  // a directory we cannot write: the writes will say so
  return std::move(*lock);
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// The identity is a secret: a directory or key file that others may read (made by hand, or
// by a copy that kept its modes) becomes owner-only, and the log says so.
void keepPrivate(const fs::path& path, mode_t ownerMode) {
  auto changed = base::makeOwnerOnly(path, ownerMode);
  if (!changed) {
    info(path.string() + " ließ sich nicht auf den Besitzer beschränken: " + changed.error().text);
  } else if (*changed) {
    info(path.string() + " war für andere zugänglich (Modus " + octal(**changed) +
         "), jetzt nur für den Besitzer (" + octal(ownerMode) + ")");
  }
}

}  // namespace

struct Trust::Opened {
  X25519Key identity;
  std::vector<TrustedPeer> list;
  bool listWritable = true;
};

Trust::Opened Trust::open(const fs::path& dir) {
  (void)base::ensureDirectory(dir, 0700);  // a failure shows in the reads and writes below
  keepPrivate(dir, 0700);
  keepPrivate(dir / kIdentityFile, 0600);
  auto held = lockDirectory(dir);
  X25519Key identity = openIdentity(dir / kIdentityFile);
  ListFile file = readList(dir / kListFile);
  bool writable = file.state != Read::damaged || keepDamaged(dir / kListFile, file.problem);
  return Opened{std::move(identity), std::move(file.peers), writable};
}

fs::path Trust::standardDirectory() {
  auto configured = platform::facilities().defaults->optionalString("trustDir");
  if (configured && !configured->empty()) return *configured;
  return base::xdgDataHome() / kApplicationIdentifier;
}

Trust& Trust::shared() {
  static Trust* trust = new Trust(standardDirectory());  // lives for the whole run
  return *trust;
}

Trust::Trust(fs::path dir) : Trust(dir, open(dir)) {}

Trust::Trust(fs::path dir, Opened opened)
    : dir_(std::move(dir)),
      identity_(std::move(opened.identity)),
      list_(std::move(opened.list)),
      listWritable_(opened.listWritable) {}

Trust::~Trust() = default;

std::vector<TrustedPeer> Trust::peers() const {
  std::lock_guard guard(lock_);
  return list_;
}

bool Trust::isTrusted(base::ByteView key, std::string_view id) const {
  if (key.empty()) return false;
  auto snapshot = peers();
  return std::any_of(snapshot.begin(), snapshot.end(), [&](const TrustedPeer& p) {
    return p.id == id && std::equal(p.key.begin(), p.key.end(), key.begin(), key.end());
  });
}

bool Trust::isTrusted(const std::optional<PublicKey>& key, std::string_view id) const {
  return key ? isTrusted(base::ByteView(*key), id) : false;
}

bool Trust::knows(std::string_view id) const {
  auto snapshot = peers();
  return std::any_of(snapshot.begin(), snapshot.end(), [&](const TrustedPeer& p) { return p.id == id; });
}

void Trust::add(base::ByteView key, const model::DeviceInfo& info) {
  auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  change([&](std::vector<TrustedPeer>& list) {
    std::erase_if(list, [&](const TrustedPeer& p) {
      return p.id == info.id || std::equal(p.key.begin(), p.key.end(), key.begin(), key.end());
    });
    list.push_back(TrustedPeer{info.id, base::Bytes(key.begin(), key.end()), info.name, info.model, now});
  });
  services::Log::info("Gekoppelt mit " + info.name);
}

void Trust::remove(std::string_view id) {
  change([&](std::vector<TrustedPeer>& list) {
    std::erase_if(list, [&](const TrustedPeer& p) { return p.id == id; });
  });
}

void Trust::change(const std::function<void(std::vector<TrustedPeer>&)>& modify) {
  {
    std::lock_guard guard(lock_);
    auto held = lockDirectory(dir_);
    // Another process may have changed the file since: its list is the one to change.
    ListFile file = readList(dir_ / kListFile);
    if (file.state == Read::ok) {
      list_ = std::move(file.peers);
      listWritable_ = true;
    } else if (file.state == Read::damaged && listWritable_) {
      listWritable_ = keepDamaged(dir_ / kListFile, file.problem);
    }
    modify(list_);
    std::string text = encodeTrustedPeers(list_);
    if (!listWritable_ || !base::writeFileAtomic(dir_ / kListFile, base::asBytes(text), 0600)) {
      info("Gekoppelte Macs konnten nicht gespeichert werden");
    }
  }
  notifyChange();
}

void Trust::notifyChange() {
  base::Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock() && onChange) onChange();
  });
}

}  // namespace orv::link
