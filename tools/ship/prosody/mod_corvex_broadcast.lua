-- The ship's broadcasts (schedule changes and other cruise events): each file
-- "*.xml" that appears in the spool folder holds one message stanza, which
-- goes out from the host's own address, as the ship's server sends them.
-- Only who can write that folder (the ship's operator, next to the server's
-- own files) can send one; no client can. A file may name one of the host's
-- users as "from": the message then goes out as that passenger's own would,
-- which is how the tests show that clients ignore a passenger's look-alike.
local lfs = require "lfs";
local xml = require "util.xml";
local jid_split = require "util.jid".split;

local spool = module:get_option_string("corvex_broadcast_spool");
if not spool then
	module:log("warn", "no corvex_broadcast_spool: no broadcasts are sent");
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
	if from then node, host = jid_split(from); end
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
