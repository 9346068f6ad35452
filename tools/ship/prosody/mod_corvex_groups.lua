-- The local ship's group service, loaded as an internal component
-- (Component "group.<domain>" "corvex_groups"). Groups are nodes of the
-- component's host; passengers of the parent host create, search, join, leave
-- and run them. Every change reaches the members as a notice sent from the
-- group's bare address. Requests are taken only from passengers of the
-- parent host: the server stamps "from", so it names the sender.

local st = require "util.stanza";
local jid = require "util.jid";
local datetime = require "util.datetime";
local usermanager = require "core.usermanager";
local encodings = require "util.encodings";

local NS_GROUP = "http://xmlns.corvex.im/protocol/group";
local NS_OWNER = NS_GROUP .. "#owner";
local NS_USER = NS_GROUP .. "#user";
local NS_MEMBER = NS_GROUP .. "#member";
local NS_DATA = "jabber:x:data";
local NS_SEARCH = "jabber:iq:search";
local NS_RSM = "http://jabber.org/protocol/rsm";

local host = module:get_host();
local passenger_host = module:get_option_string("corvex_passenger_host", host:match("^[^.]+%.(.+)$"));

-- What one request may ask of the service: every invited passenger costs a
-- notice to each member, so an invitation names few, and only passengers
-- that exist. A group started from the friend picker is named after the
-- passenger and four friends, whatever their lengths; names stay bounded
-- all the same.
local invite_limit = module:get_option_number("corvex_group_invite_limit", 50);
local name_limit = 1000; -- UTF-16 units, as the screens count them

-- The name each passenger goes by on board (his nickname, else his real
-- name), one file per login, written by the ship's REST service.
local names_dir = module:get_option_string("corvex_groups_names");

-- The name `username` goes by, or his login when none is known. Control
-- characters cannot travel in XML; a name that is too long or not UTF-8 is
-- not used at all.
local function own_name(username)
	if names_dir and not username:find("/", 1, true) and username:sub(1, 1) ~= "." then
		local file = io.open(names_dir .. "/" .. username, "rb");
		if file then
			local name = file:read(4 * name_limit + 1) or "";
			file:close();
			name = name:gsub("%c", "");
			if name ~= "" and #name <= 4 * name_limit and encodings.utf8.valid(name) then
				return name;
			end
		end
	end
	return username;
end

local openness_names = { [0] = "PUBLIC", [1] = "AFFIRM_REQUIRED", [2] = "PRIVATE" };
local openness_numbers = { PUBLIC = 0, AFFIRM_REQUIRED = 1, PRIVATE = 2 };

local store = module:open_store("corvex_groups");
local state = store:get("state") or { groups = {}, counter = 0 };
local groups = state.groups;

local function save()
	store:set("state", state);
end

-- The sending passenger's login name, or nil for anyone else.
local function sender_of(stanza)
	local node, domain, _ = jid.split(stanza.attr.from);
	if node and domain == passenger_host then
		return node;
	end
	return nil;
end

local function address_of(username)
	return username .. "@" .. passenger_host;
end

-- A submitted form's first value per field.
local function form_values(x)
	local values = {};
	if not x then
		return values;
	end
	for field in x:childtags("field") do
		if field.attr.var then
			values[field.attr.var] = field:get_child_text("value");
		end
	end
	return values;
end

local function add_field(form, var, value)
	if value ~= nil then
		form:tag("field", { var = var }):text_tag("value", tostring(value)):up();
	end
end

local function member_count(group)
	local n = 0;
	for _ in pairs(group.members) do
		n = n + 1;
	end
	return n;
end

-- Members in the order they joined, so that answers are stable.
local function member_list(group)
	local list = {};
	for name, member in pairs(group.members) do
		list[#list + 1] = { name = name, nickname = member.nickname or "", since = member.since };
	end
	table.sort(list, function(a, b)
		if a.since ~= b.since then
			return a.since < b.since;
		end
		return a.name < b.name;
	end);
	return list;
end

local function add_member(group, username, nickname)
	if group.members[username] then
		return false;
	end
	group.sequence = (group.sequence or 0) + 1;
	group.members[username] = { nickname = nickname or "", since = group.sequence };
	return true;
end

-- One notice from the group to each of the given login names.
local function notify(group_jid, usernames, build)
	for _, username in ipairs(usernames) do
		local message = st.message({ from = group_jid, to = address_of(username), id = "gn" .. tostring(os.time()) });
		build(message);
		module:send(message);
	end
end

local function everyone(group)
	local names = {};
	for _, member in ipairs(member_list(group)) do
		names[#names + 1] = member.name;
	end
	return names;
end

local function member_element(username, nickname)
	return st.stanza("member", { username = username, nickname = nickname ~= "" and nickname or nil });
end

local function notify_joined(group_jid, group, username)
	local nickname = group.members[username] and group.members[username].nickname or "";
	notify(group_jid, everyone(group), function(m)
		m:tag("x", { xmlns = NS_MEMBER }):tag("join"):add_child(member_element(username, nickname)):up():up();
	end);
end

local function info_form(group_jid, group, with_details)
	local form = st.stanza("x", { xmlns = NS_DATA, type = "result" });
	add_field(form, "jid", group_jid);
	add_field(form, "name", group.name);
	add_field(form, "owner", group.owner);
	add_field(form, "openness", openness_names[group.openness] or "PUBLIC");
	add_field(form, "logo", group.logo ~= "" and group.logo or nil);
	add_field(form, "memberCount", member_count(group));
	add_field(form, "subject", group.subject);
	if with_details then
		add_field(form, "description", group.description);
		add_field(form, "category", group.category);
		add_field(form, "createTime", datetime.datetime(group.created));
	end
	return form;
end

-- The length of a text in UTF-16 units, or nil when it is no UTF-8.
local function utf16_length(text)
	if not utf8.len(text) then
		return nil;
	end
	local n = 0;
	for _, code in utf8.codes(text) do
		n = n + (code > 0xFFFF and 2 or 1);
	end
	return n;
end

-- Applies a submitted form; false and the reason when it cannot be taken.
local function apply_form_to_group(group, values)
	if values.name then
		local length = utf16_length(values.name);
		if not length or length > name_limit then
			return false, "a group name has at most " .. name_limit .. " characters";
		end
		group.name = values.name;
	end
	if values.logo then group.logo = values.logo; end
	if values.subject then group.subject = values.subject; end
	if values.description then group.description = values.description; end
	if values.category then group.category = tonumber(values.category) or group.category; end
	if values.openness then
		local number = openness_numbers[values.openness];
		if number == nil then
			return false, "unknown openness";
		end
		group.openness = number;
	end
	return true;
end

local function reply_error(origin, stanza, condition, text)
	origin.send(st.error_reply(stanza, "cancel", condition, text));
	return true;
end

-- Whether the sender owns the group; anyone else is refused here.
local function owner_checked(origin, stanza, group, username)
	if group.owner == username then
		return true;
	end
	reply_error(origin, stanza, "forbidden", "only the owner may do this");
	return false;
end

-- Whether the sender is one of the group's members; anyone else is refused
-- here, with `text` saying why when given.
local function member_checked(origin, stanza, group, username, text)
	if group.members[username] then
		return true;
	end
	reply_error(origin, stanza, "forbidden", text or "members only");
	return false;
end

-- Requests to the service itself: create, search, joined groups.
local function handle_service_iq(event, username)
	local origin, stanza = event.origin, event.stanza;
	local type = stanza.attr.type;
	if type == "set" then
		local x = stanza:get_child("x", NS_GROUP);
		if x then
			local values = form_values(x:get_child("x", NS_DATA));
			if not values.name or values.name == "" then
				return reply_error(origin, stanza, "bad-request", "a group needs a name");
			end
			state.counter = state.counter + 1;
			local node = string.format("g%x%04x", os.time(), state.counter % 65536);
			local group = {
				owner = username, name = "", logo = "", subject = "", description = "",
				category = 1, openness = 0, created = os.time(), members = {}, applies = {},
				apply_counter = 0,
			};
			local applied, why = apply_form_to_group(group, values);
			if not applied then
				return reply_error(origin, stanza, "bad-request", why);
			end
			add_member(group, username, "");
			local group_jid = node .. "@" .. host;
			groups[node] = group;
			save();
			local form = st.stanza("x", { xmlns = NS_DATA, type = "result" });
			add_field(form, "jid", group_jid);
			origin.send(st.reply(stanza):tag("x", { xmlns = NS_GROUP }):add_child(form));
			notify_joined(group_jid, group, username);
			return true;
		end
		local query = stanza:get_child("query", NS_SEARCH);
		if query then
			local values = form_values(query:get_child("x", NS_DATA));
			local set = query:get_child("set", NS_RSM);
			local index = tonumber(set and set:get_child_text("index")) or 0;
			local max = tonumber(set and set:get_child_text("max")) or 20;
			local keyword = (values.name or ""):lower();
			local found = {};
			for node, group in pairs(groups) do
				if group.openness ~= 2 and group.name:lower():find(keyword, 1, true) then
					found[#found + 1] = node;
				end
			end
			table.sort(found);
			local form = st.stanza("x", { xmlns = NS_DATA, type = "result" });
			-- The index is the position of the page's first group (result set
			-- management counts items, not pages).
			local first = math.max(index, 0) + 1;
			for i = first, math.min(#found, first + max - 1) do
				local node = found[i];
				form:tag("item");
				for field in info_form(node .. "@" .. host, groups[node], false):childtags("field") do
					form:add_child(field);
				end
				form:up();
			end
			local reply = st.reply(stanza):tag("query", { xmlns = NS_SEARCH }):add_child(form);
			reply:tag("set", { xmlns = NS_RSM }):text_tag("count", tostring(#found)):up();
			origin.send(reply);
			return true;
		end
	elseif type == "get" then
		local query = stanza:get_child("query", NS_USER);
		if query and query.attr.node == "groups" then
			local form = st.stanza("x", { xmlns = NS_DATA, type = "result" });
			local nodes = {};
			for node, group in pairs(groups) do
				if group.members[username] then
					nodes[#nodes + 1] = node;
				end
			end
			table.sort(nodes);
			for _, node in ipairs(nodes) do
				form:tag("item");
				add_field(form, "jid", node .. "@" .. host);
				add_field(form, "name", groups[node].name);
				form:up();
			end
			origin.send(st.reply(stanza):tag("query", { xmlns = NS_USER, node = "groups" }):add_child(form));
			return true;
		end
	end
	return reply_error(origin, stanza, "feature-not-implemented");
end

-- Requests to one group.
local function handle_group_iq(event, username)
	local origin, stanza = event.origin, event.stanza;
	local node = jid.split(stanza.attr.to);
	local group = groups[node];
	local group_jid = node .. "@" .. host;
	if not group then
		return reply_error(origin, stanza, "item-not-found", "no such group");
	end
	local type = stanza.attr.type;

	if type == "get" then
		local query = stanza:get_child("query", NS_GROUP);
		if query and query.attr.node == "info" then
			if group.openness == 2 and not member_checked(origin, stanza, group, username, "a private group") then
				return true;
			end
			origin.send(st.reply(stanza):tag("query", { xmlns = NS_GROUP, node = "info" })
				:add_child(info_form(group_jid, group, true)));
			return true;
		end
		if query and query.attr.node == "members" then
			if not member_checked(origin, stanza, group, username) then
				return true;
			end
			local form = st.stanza("x", { xmlns = NS_DATA, type = "result" });
			for _, member in ipairs(member_list(group)) do
				form:tag("item");
				add_field(form, "username", member.name);
				add_field(form, "nickname", member.nickname);
				form:up();
			end
			origin.send(st.reply(stanza):tag("query", { xmlns = NS_GROUP, node = "members" }):add_child(form));
			return true;
		end
		return reply_error(origin, stanza, "feature-not-implemented");
	end
	if type ~= "set" then
		return reply_error(origin, stanza, "bad-request");
	end

	local x = stanza:get_child("x", NS_GROUP);
	if x then
		if not owner_checked(origin, stanza, group, username) then
			return true;
		end
		local applied, why = apply_form_to_group(group, form_values(x:get_child("x", NS_DATA)));
		if not applied then
			return reply_error(origin, stanza, "bad-request", why);
		end
		save();
		origin.send(st.reply(stanza));
		notify(group_jid, everyone(group), function(m)
			m:tag("x", { xmlns = NS_GROUP }):tag("change"):up():up();
		end);
		return true;
	end

	x = stanza:get_child("x", NS_USER);
	local apply = x and x:get_child("apply");
	if apply then
		if group.members[username] then
			return reply_error(origin, stanza, "conflict", "already a member");
		end
		local member = apply:get_child("member");
		local nickname = member and member.attr.nickname or "";
		local reason = apply:get_child_text("reason");
		if group.openness == 2 then
			return reply_error(origin, stanza, "not-allowed", "a private group is joined by invitation");
		end
		if group.openness == 0 then
			add_member(group, username, nickname);
			save();
			origin.send(st.reply(stanza));
			notify_joined(group_jid, group, username);
			return true;
		end
		group.apply_counter = (group.apply_counter or 0) + 1;
		local id = tostring(group.apply_counter);
		group.applies[id] = { username = username, nickname = nickname };
		save();
		origin.send(st.reply(stanza));
		notify(group_jid, { group.owner }, function(m)
			m:tag("x", { xmlns = NS_OWNER }):tag("apply", { id = id })
				:add_child(member_element(username, nickname));
			if reason then
				m:text_tag("reason", reason);
			end
			m:up():up();
		end);
		return true;
	end

	x = stanza:get_child("x", NS_OWNER);
	if x then
		if not owner_checked(origin, stanza, group, username) then
			return true;
		end
		local answer = x:get_child("apply");
		if answer then
			local pending = group.applies[answer.attr.id or ""];
			if not pending then
				return reply_error(origin, stanza, "item-not-found", "no such application");
			end
			group.applies[answer.attr.id] = nil;
			local agreed = answer:get_child("agree") ~= nil;
			local reason = answer:get_child_text("reason");
			if agreed then
				add_member(group, pending.username, pending.nickname);
			end
			save();
			origin.send(st.reply(stanza));
			notify(group_jid, { pending.username }, function(m)
				m:tag("x", { xmlns = NS_USER }):tag("apply")
					:tag(agreed and "agree" or "decline", { from = address_of(username) }):up();
				if reason then
					m:text_tag("reason", reason);
				end
				m:up():up();
			end);
			if agreed then
				notify_joined(group_jid, group, pending.username);
			end
			return true;
		end
		local kick = x:get_child("kick");
		if kick then
			local target = kick.attr.username;
			if not target or not group.members[target] or target == group.owner then
				return reply_error(origin, stanza, "item-not-found", "not a member who can be removed");
			end
			local reason = kick:get_child_text("reason");
			local nickname = group.members[target].nickname;
			local told = everyone(group);
			group.members[target] = nil;
			save();
			origin.send(st.reply(stanza));
			notify(group_jid, told, function(m)
				m:tag("x", { xmlns = NS_MEMBER }):tag("kick", { from = address_of(username) })
					:add_child(member_element(target, nickname));
				if reason then
					m:text_tag("reason", reason);
				end
				m:up():up();
			end);
			return true;
		end
		local destroy = x:get_child("destroy");
		if destroy then
			local reason = destroy:get_child_text("reason");
			local told = everyone(group);
			groups[node] = nil;
			save();
			origin.send(st.reply(stanza));
			notify(group_jid, told, function(m)
				m:tag("x", { xmlns = NS_GROUP }):tag("destroy", { from = address_of(username) });
				if reason then
					m:text_tag("reason", reason);
				end
				m:up():up();
			end);
			return true;
		end
		return reply_error(origin, stanza, "feature-not-implemented");
	end

	x = stanza:get_child("x", NS_MEMBER);
	if x then
		if not member_checked(origin, stanza, group, username) then
			return true;
		end
		local invite = x:get_child("invite");
		if invite then
			-- Checked whole before anyone is added: counted first, so that a
			-- long list costs no look-ups.
			local invited = {};
			for member in invite:childtags("member") do
				if #invited == invite_limit then
					return reply_error(origin, stanza, "not-acceptable",
						"at most " .. invite_limit .. " passengers per invitation");
				end
				invited[#invited + 1] = member;
			end
			for _, member in ipairs(invited) do
				local name = member.attr.username;
				if not name or name == "" or not usermanager.user_exists(name, passenger_host) then
					return reply_error(origin, stanza, "item-not-found", "no such passenger");
				end
			end
			local added = {};
			for _, member in ipairs(invited) do
				local name = member.attr.username;
				-- An inviter cannot name the passengers he invites: each
				-- goes by his own name until he gives the group another.
				if add_member(group, name, own_name(name)) then
					added[#added + 1] = name;
				end
			end
			save();
			origin.send(st.reply(stanza));
			if #added > 0 then
				notify(group_jid, everyone(group), function(m)
					local element = m:tag("x", { xmlns = NS_MEMBER }):tag("invite", { from = address_of(username) });
					for _, name in ipairs(added) do
						element:add_child(member_element(name, group.members[name].nickname));
					end
					m:up():up();
				end);
				for _, name in ipairs(added) do
					notify_joined(group_jid, group, name);
				end
			end
			return true;
		end
		local exit = x:get_child("exit");
		if exit then
			if group.owner == username then
				return reply_error(origin, stanza, "not-allowed", "the owner dissolves the group instead");
			end
			local reason = exit:get_child_text("reason");
			local nickname = group.members[username].nickname;
			local told = everyone(group);
			group.members[username] = nil;
			save();
			origin.send(st.reply(stanza));
			notify(group_jid, told, function(m)
				m:tag("x", { xmlns = NS_MEMBER }):tag("exit"):add_child(member_element(username, nickname));
				if reason then
					m:text_tag("reason", reason);
				end
				m:up():up();
			end);
			return true;
		end
		local profile = x:get_child("profile");
		if profile then
			local nickname = profile:get_child_text("nickname") or "";
			group.members[username].nickname = nickname;
			save();
			origin.send(st.reply(stanza));
			notify(group_jid, everyone(group), function(m)
				m:tag("x", { xmlns = NS_MEMBER }):tag("profile")
					:add_child(member_element(username, nickname)):text_tag("nickname", nickname):up():up();
			end);
			return true;
		end
	end
	return reply_error(origin, stanza, "feature-not-implemented");
end

-- A request handler that hears the ship's passengers only, with the
-- sender's login name; answers to our own notices end here.
local function from_passengers(handler)
	return function(event)
		local origin, stanza = event.origin, event.stanza;
		if stanza.attr.type == "result" or stanza.attr.type == "error" then
			return true;
		end
		local username = sender_of(stanza);
		if not username then
			return reply_error(origin, stanza, "forbidden", "passengers only");
		end
		return handler(event, username);
	end
end

module:hook("iq/host", from_passengers(handle_service_iq));
module:hook("iq/bare", from_passengers(handle_group_iq));

-- A member's chat message to the group goes on to every member on line, the
-- sender included (his echo, as a group room sends it), from the group's
-- address with the sender's login name as resource (the client reads the
-- sending member from it). Anyone else's message, bounced notices and stray
-- messages end here.
module:hook("message/bare", function(event)
	local stanza = event.stanza;
	if stanza.attr.type ~= "groupchat" or not stanza:child_with_name("body") then
		return true;
	end
	local username = sender_of(stanza);
	local node = jid.split(stanza.attr.to);
	local group = node and groups[node];
	if not username or not group or not group.members[username] then
		return true;
	end
	local from = node .. "@" .. host .. "/" .. username;
	local nickname = group.members[username].nickname or "";
	-- The server refuses a group message to a bare address: each of the
	-- member's sessions on line gets one, as a group room would send it.
	for _, member in ipairs(everyone(group)) do
		local user = prosody.bare_sessions[address_of(member)];
		for _, session in pairs(user and user.sessions or {}) do
			if session.full_jid then
				local copy = st.clone(stanza);
				copy.attr.from = from;
				copy.attr.to = session.full_jid;
				copy:maptags(function(tag)
					if tag.attr.xmlns == NS_MEMBER then
						return nil;
					end
					return tag;
				end);
				copy:tag("x", { xmlns = NS_MEMBER }):add_child(member_element(username, nickname)):up();
				module:send(copy);
			end
		end
	end
	return true;
end);
module:hook("message/host", function() return true; end);

-- The ship's tools act for a passenger in the group service (to set up a
-- conversation before he logs in): each file "*.xml" that appears in the
-- "corvex_groups_spool" folder holds one <iq> whose "from" names a
-- passenger; it is handled as if he had sent it, and the answer is written
-- beside it as "<name>.reply". Only who can write that folder (the ship's
-- tools, next to the server's own files) can send one.
local groups_spool = module:get_option_string("corvex_groups_spool");
if groups_spool then
	local lfs = require "lfs";
	local xml = require "util.xml";
	local function run_file(name)
		local path = groups_spool .. "/" .. name;
		local file = io.open(path, "r");
		if not file then return; end
		local text = file:read("*a");
		file:close();
		os.remove(path);
		local stanza = xml.parse(text);
		local answer = "<error/>";
		if stanza and stanza.name == "iq" and stanza.attr.to and stanza.attr.from then
			local event = {
				origin = { type = "c2s", send = function(reply) answer = tostring(reply); end },
				stanza = stanza,
			};
			local node = jid.split(stanza.attr.to);
			if node then
				from_passengers(handle_group_iq)(event);
			else
				from_passengers(handle_service_iq)(event);
			end
		end
		local base = path:gsub("%.xml$", "");
		local out = io.open(base .. ".reply.new", "w");
		if out then
			out:write(answer);
			out:close();
			os.rename(base .. ".reply.new", base .. ".reply");
		end
	end
	module:add_timer(0.05, function ()
		for name in lfs.dir(groups_spool) do
			if name:match("^[%w._-]+%.xml$") then
				run_file(name);
			end
		end
		return 0.05;
	end);
end

-- A ship to look around on (the run command's): 58 public groups to browse and,
-- for the demo passengers, a group each owns with the other as member. Made
-- once, on an empty service, when the option asks for it.
local demo = module:get_option_string("corvex_group_demo", "");
if demo ~= "" and next(groups) == nil then
	local first, second = demo:match("^(%S+)%s+(%S+)$");
	local topics = { "甲板", "美食", "摄影", "舞会", "桥牌", "瑜伽", "电影", "合唱" };
	local function seed(node, owner, name, openness, summary, others)
		local group = {
			owner = owner, name = name, logo = "", subject = "", description = summary,
			category = 1, openness = openness, created = os.time(), members = {}, applies = {},
			apply_counter = 0,
		};
		add_member(group, owner, "");
		for _, other in ipairs(others) do
			add_member(group, other, "");
		end
		groups[node] = group;
	end
	if first and second then
		for i = 1, 58 do
			seed(string.format("demo%02d", i), second, string.format("%s%d群", topics[(i - 1) % #topics + 1], i),
				i % 3 == 0 and 1 or 0, "每天下午三点在七层甲板见。", {});
		end
		seed("demo-owner", first, "Ada的船友群", 0, "一起看日落的朋友。", { second });
		seed("demo-member", second, "Ben的舱友群", 1, "同一层舱室的邻居。", { first });
		save();
	end
end
