#pragma once
// DNS-SD through the Avahi daemon. One Avahi client runs on its own poll thread (Avahi's
// threaded poll), made when the first advertisement or browse is asked for; every handler
// is posted from there to the queue of its request.
//
// Advertisements register on every interface and protocol; a name collision renames the
// service the way Avahi does ("Name #2"). Browses resolve each service per interface and
// protocol and keep the resolver open, so TXT changes arrive; the IPv4 and IPv6 answers of
// one interface merge into one result. When the daemon goes away, everything reports
// failed and the client reconnects by itself; what is asked for meanwhile reports waiting
// and starts once the daemon is back.

#include <memory>
#include <mutex>

#include "platform/DnsSd.h"

namespace orv::platform::linux_ {

class AvahiDnsSd final : public DnsSd {
 public:
  AvahiDnsSd();
  ~AvahiDnsSd() override;

  std::unique_ptr<DnsSdAdvertisement> advertise(const DnsSdService& service, base::Queue& queue,
                                                DnsSdStateHandler onState) override;
  std::unique_ptr<DnsSdBrowse> browse(const std::string& type, base::Queue& queue,
                                      DnsSdResultsHandler onResults, DnsSdStateHandler onState) override;

  class Core;  // the client and its poll thread, shared with the handles

 private:
  std::shared_ptr<Core> core();

  std::mutex mutex_;
  std::shared_ptr<Core> core_;
};

}  // namespace orv::platform::linux_
