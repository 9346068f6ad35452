-- Writes XMPP accounts straight into a prosody data folder, as its
-- internal_hashed authentication keeps them (SCRAM-SHA-1: salt, iteration
-- count, stored and server key), one process for all of them instead of a
-- prosodyctl run each. Prosody reads the files on every login, so they may be
-- written before or while it runs.
-- Usage: lua5.4 prosody-accounts.lua DATA_PATH HOST  < "login password" lines
-- Logins and passwords are plain ASCII words (no preparation changes them).
package.cpath = "/usr/lib/prosody/?.so;" .. package.cpath
local hashes = require "util.hashes"

local data, host = arg[1], arg[2]
if not data or not host then
	io.stderr:write("usage: prosody-accounts.lua DATA_PATH HOST < accounts\n")
	os.exit(2)
end

-- Prosody's folder and file names: every character but a letter or digit as
-- %xx.
local function encode(s)
	return (s:gsub("%W", function(c) return ("%%%02x"):format(c:byte()) end))
end
local function hex(s)
	return (s:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

local random = assert(io.open("/dev/urandom", "rb"))
local folder = data .. "/" .. encode(host) .. "/accounts"
assert(os.execute("mkdir -p '" .. folder .. "'"), "cannot make " .. folder)
local iterations = 10000
for line in io.lines() do
	local login, password = line:match("^(%S+)%s+(%S+)")
	if login then
		if not login:match("^[%l%d._-]+$") or not password:match("^[%w%p]+$") then
			io.stderr:write("prosody-accounts: not a plain login or password: " .. login .. "\n")
			os.exit(1)
		end
		local salt = hex(random:read(16))
		local salted = hashes.pbkdf2_hmac_sha1(password, salt, iterations)
		local stored = hashes.sha1(hashes.hmac_sha1(salted, "Client Key"))
		local server = hashes.hmac_sha1(salted, "Server Key")
		local file = assert(io.open(folder .. "/" .. encode(login) .. ".dat", "w"))
		file:write(("return {\n\t[\"salt\"] = %q;\n\t[\"iteration_count\"] = %d;\n" ..
			"\t[\"stored_key\"] = %q;\n\t[\"server_key\"] = %q;\n};\n"):format(
			salt, iterations, hex(stored), hex(server)))
		assert(file:close())
	end
end
