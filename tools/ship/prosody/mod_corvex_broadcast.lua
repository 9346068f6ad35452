-- The ship's own broadcasts (events, schedule changes, cabin notices) come
-- from the server's address. On the local ship an operator account listed in
-- "corvex_broadcasters" sends the message to the host with the resource
-- "broadcast" (every passenger on line) or "broadcast/<login name>" (one
-- passenger); it goes out unchanged as a headline from the host. Anyone
-- else is refused.
local st = require "util.stanza";
local jid = require "util.jid";

local broadcasters = module:get_option_set("corvex_broadcasters", {});

module:hook("message/host", function(event)
	local stanza, origin = event.stanza, event.origin;
	local _, _, resource = jid.split(stanza.attr.to);
	if resource ~= "broadcast" and not (resource and resource:match("^broadcast/.")) then
		return;
	end
	if origin.type ~= "c2s" or not broadcasters:contains(jid.bare(stanza.attr.from)) then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	local function send(to)
		local message = st.clone(stanza);
		message.attr.type = "headline";
		message.attr.from = module.host;
		message.attr.to = to;
		module:send(message);
	end
	local one = resource:match("^broadcast/(.+)$");
	if one then
		send(one .. "@" .. module.host);
	else
		for username in pairs(prosody.hosts[module.host].sessions or {}) do
			send(username .. "@" .. module.host);
		end
	end
	return true;
end);
