-- Who is on line, as the ship's REST peer answers presence queries: a file
-- for each passenger with at least one session whose last presence was
-- available, in the folder of the option corvex_presence_spool, named by his
-- bare address with every byte but an ASCII letter or digit as %xx. The
-- file goes when his last such session goes or turns unavailable.

local jid = require "util.jid";

local host = module.host;
local spool = module:get_option_string("corvex_presence_spool");
if not spool then
	module:log("error", "corvex_presence_spool is not set: nobody shows on line");
	return;
end

local function file_of(bare)
	local name = bare:gsub("[^A-Za-z0-9]", function(c) return ("%%%02x"):format(c:byte()) end);
	return spool .. "/" .. name;
end

local function update(username)
	local bare = jid.join(username, host);
	local user = prosody.bare_sessions[bare];
	local online = false;
	for _, session in pairs(user and user.sessions or {}) do
		if session.presence then
			online = true;
			break;
		end
	end
	local path = file_of(bare);
	if online then
		local file, err = io.open(path, "w");
		if file then
			file:close();
		else
			module:log("warn", "cannot write %s: %s", path, err);
		end
	else
		os.remove(path);
	end
end

-- After the server's own handling of a passenger's broadcast presence, which
-- keeps it on his session (or drops it when unavailable).
module:hook("pre-presence/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username or stanza.attr.to then
		return;
	end
	local username = origin.username;
	module:add_timer(0, function() update(username); end);
end, 1);

module:hook("resource-unbind", function(event)
	local username = event.session and event.session.username;
	if username then
		module:add_timer(0, function() update(username); end);
	end
end);
