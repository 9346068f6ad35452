-- The ship's own broadcasts (events, schedule changes, cabin notices) come
-- from the server's address. Two ways in, both closed to passengers:
--
-- * An operator account listed in "corvex_broadcasters" sends the message to
--   the host with the resource "broadcast" (every passenger on line) or
--   "broadcast/<login name>" (one passenger); it goes out unchanged as a
--   headline from the host. Anyone else is refused.
-- * Each file "*.xml" that appears in the "corvex_broadcast_spool" folder
--   holds one message stanza, which goes out from the host's own address.
--   Only who can write that folder (the ship's tools, next to the server's
--   own files) can send one. A file may name one of the host's users as
--   "from": the message then goes out as that passenger's own would, which is
--   how the tests show that clients ignore a passenger's look-alike.
local st = require "util.stanza";
local jid = require "util.jid";
local lfs = require "lfs";
local xml = require "util.xml";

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

local spool = module:get_option_string("corvex_broadcast_spool");
if not spool then
	return;
end

local function send_file(path)
	local file = io.open(path, "r");
	if not file then return; end
	local text = file:read("*a");
	file:close();
	os.remove(path);
	local stanza = xml.parse(text);
	if not stanza or stanza.name ~= "message" or not stanza.attr.to then
		module:log("warn", "broadcast file %s holds no message for anybody", path);
		return;
	end
	local from = stanza.attr.from;
	local node, host;
	if from then node, host = jid.split(from); end
	if not (from and node and host == module.host) then
		stanza.attr.from = module.host;
	end
	module:send(stanza);
end

module:add_timer(0.05, function ()
	for name in lfs.dir(spool) do
		if name:match("^[%w._-]+%.xml$") then
			send_file(spool .. "/" .. name);
		end
	end
	return 0.05;
end);
