/*
 * Registers the ticket route. An authenticated caller gets a fresh ticket from the realtime
 * service's ticket book and its lifetime in seconds (60). A request without a valid caller gets
 * the failure that require_caller reports.
 */
#include "realtime/ticket_route.h"

#include "api/replies.h"

namespace tavu::service::realtime {

void add_ticket_route(Router& router, Services& services, RealtimeService& realtime) {
  router.add("POST", "/v1/ws/ticket",
             [&services, &realtime](const Request& request, const PathParams&) {
               auto caller = require_caller(services, request);
               if (!caller) return failure_reply(caller.failure());
               return json_reply({{"ticket", realtime.tickets().issue(*caller)},
                                  {"expires_in", TicketBook::kLifetimeSeconds}});
             });
}

}  // namespace tavu::service::realtime
