-- Friendships on the ship go both ways. When a passenger approves another's
-- subscription request, the server also subscribes the approver to the one
-- who asked, approved on his behalf (he asked for the friendship in the
-- first place): both then see each other's presence, while the clients
-- send no more than the request and its approval. An approval nobody asked
-- for (a pre-approval) changes nothing here.

local st = require "util.stanza";
local jid = require "util.jid";
local rostermanager = require "core.rostermanager";

local host = module.host;

local function subscription_of(username, contact)
	local roster = rostermanager.load_roster(username, host);
	local item = roster and roster[contact];
	return item and item.subscription or "none";
end

-- The approver (`approver`, a login name) is subscribed to `asker` (a bare
-- address on this host), approved by the asker.
local function subscribe_back(approver, asker)
	local approver_bare = jid.join(approver, host);
	local asker_node = jid.split(asker);
	local now = subscription_of(approver, asker);
	if now == "to" or now == "both" then
		return;
	end
	if not rostermanager.set_contact_pending_out(approver, host, asker)
		or not rostermanager.set_contact_pending_in(asker_node, host, approver_bare)
		or not rostermanager.subscribed(asker_node, host, approver_bare)
		or not rostermanager.process_inbound_subscription_approval(approver, host, asker) then
		module:log("warn", "could not make a friendship mutual");
		return;
	end
	rostermanager.roster_push(asker_node, host, approver_bare);
	rostermanager.roster_push(approver, host, asker);
	-- The asker's resources on line answer this with their presence.
	module:send(st.presence({ type = "probe", from = approver_bare, to = asker }));
end

-- Runs before the server's own handling of the approval, which it leaves
-- alone; the subscription back follows once that is done.
module:hook("pre-presence/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "subscribed" or origin.type ~= "c2s" or not origin.username then
		return;
	end
	local asker = jid.bare(stanza.attr.to);
	local asker_node, asker_host = jid.split(asker);
	if not asker_node or asker_host ~= host or asker_node == origin.username then
		return;
	end
	if not rostermanager.is_contact_pending_in(origin.username, host, asker) then
		return;
	end
	local approver = origin.username;
	module:add_timer(0, function()
		subscribe_back(approver, asker);
	end);
end, 1);
