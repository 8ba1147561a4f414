// What the master agent does with the sub-agent: connected, lost, a
// registration refused. Net-SNMP's AgentX client tells these only in its log
// messages, so the watch reads them there (one table of the messages), says
// each change once to the operator, and tries a refused registration again
// at the ping interval, so the agent serves as soon as the subtree is free.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ravade {

enum class MasterEvent { None, Connected, ConnectFailed, Lost, RegistrationRefused };

struct MasterNews {
    MasterEvent event = MasterEvent::None;
    long code = 0; // the AgentX error of a refusal (263: the subtree is taken)
};

// Which of Net-SNMP's messages this is.
MasterNews classify_master_message(std::string_view text);

// The state the messages leave, and what to say about each change.
class MasterWatch {
  public:
    MasterWatch(unsigned ping_seconds, std::string socket);

    void on_message(std::string_view text);
    // At each ping interval: a refused registration is made again with
    // reregister; a refusal says so again through on_message, in the call.
    void on_interval(const std::function<void()>& reregister);

    // Where the master is and how often the agent pings it, as the
    // configuration says (known only once it has been read).
    void set_where(unsigned ping_seconds, std::string socket);

    bool connected() const { return connected_; }
    bool refused() const { return refused_; }
    // Whether the message is a refusal already said, of the other subtree or
    // of a retry (kept out of the file log, which then says it once too).
    bool is_repeat(std::string_view text) const;
    // For the service manager's status line.
    std::string status() const;

  private:
    unsigned ping_seconds_;
    std::string socket_;
    bool connected_ = false;
    bool connect_failure_said_ = false;
    bool refused_ = false;
    bool refusal_said_ = false;
};

// Watches this process's Net-SNMP log from now on (call after init_agent
// and before init_snmp, which makes the first connection); reregister makes
// the registrations again after a refusal, at the configured ping interval
// (start_master_retry, once init_snmp has read the configuration).
void start_master_watch();
void start_master_retry(std::function<void()> reregister);
// A refusal already said (the other subtree, a retry): kept out of the file
// log, which then says it once too.
bool is_repeated_refusal(std::string_view text);
// The process's watch (null before start_master_watch).
const MasterWatch* master_watch();

} // namespace ravade
