// The ship's web pages: one page under "h5/" whose sections the address's
// fragment picks ("#help", "#home/<token>", "#activity/<token>",
// "#orderdetail/<number>"). The home section's link calls the front desk
// through the application's bridge. The application fetches the help section to tell
// whether it is on the ship's network, and shows the others in its web views.
#include <string>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

namespace {

// The server sends this same text for every section, since a browser keeps the fragment to itself;
// showSection does the choosing. It drops the "#" and cuts at the first slash, so "#home/abc"
// gives "home", and an empty fragment gives "help". A name that matches no section's id hides them
// all. The script stands after the sections because it runs once at load and must find them; the
// hashchange listener repeats the choice when the fragment changes without a reload. The help
// section starts with the class "shown", so it is visible even where scripts do not run. The raw
// string ends at the first closing parenthesis followed by a double quote, so the page must not
// contain that pair.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="zh">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Corvex</title>
<style>
body { margin: 0; font-family: sans-serif; color: #1d2b3a; background: #f4f7fa; }
header { background: #0f2e4c; color: #fff; padding: 12px 16px; font-size: 18px; }
section { display: none; padding: 8px 16px 24px; line-height: 1.5; }
section:target, section.shown { display: block; }
h2 { font-size: 16px; margin: 16px 0 4px; }
p, li { font-size: 14px; }
a.call { display: block; margin: 16px 0; padding: 14px; border-radius: 6px; background: #1bddd0;
         color: #fff; font-size: 16px; text-align: center; text-decoration: none; }
</style>
</head>
<body>
<header>Corvex</header>

<section id="help" class="shown">
<h2>使用帮助 / Help</h2>
<p>Corvex is the ship's own messenger. It works on board only, on the ship's free Wi-Fi
network; nothing you send leaves the ship, and it costs nothing.</p>

<h2>登录 / Logging in</h2>
<p>Your account is the eight-digit number printed on your ship card. Your first password is
printed on your cabin card: six or seven letters and digits. After your first login you may
change it; we suggest you do. If you have forgotten your password, choose "忘记密码？" on the
login screen and enter your account and the telephone number you gave us: the password is
then reset and the new one is shown to you.</p>

<h2>资料 / Your profile</h2>
<p>Before your first chat we ask for your name, your four-digit cabin number and a telephone
number, so that the ship's services can reach you. You decide in the settings whether other
passengers may find you by search and whether your friends see your cabin number.</p>

<h2>聊天 / Chatting</h2>
<p>Add fellow passengers as friends by their account number or from your address book, then
send them text, pictures and voice messages. Groups bring several friends together; the
owner of a group decides who joins. Messages to a passenger who is not on line wait for him
and reach him at his next login.</p>

<h2>通话 / Calls</h2>
<p>You can call your friends and the ship's telephones (cabins, reception, restaurants) for
free while you are on the ship's network. A call to a passenger who is not on line leaves a
missed-call notice for him.</p>

<h2>今日活动 / Today on board</h2>
<p>The programme of the day, the shows, the excursions and your own bookings are under the
second tab. Reminders ring a little before an activity you joined starts; changes by the
ship's staff reach you at once.</p>

<h2>帮助台 / The help desk</h2>
<p>The service centre on deck 5 is open from 8:00 to 22:00. Dial 8000 from the application or
from your cabin telephone, or come by.</p>
</section>

<section id="home"><h2>设施&amp;服务 / Facilities and services</h2>
<p>Restaurants, the spa, the shops and the theatre, with their opening hours.</p>
<a id="call-desk" class="call" href="native://callPhoneFromNumber?x=812">服务台 812 / Call the front desk</a></section>

<section id="activity"><h2>今日活动 / Today's activities</h2>
<p>The programme of the day.</p></section>

<section id="orderdetail"><h2>订单 / Your booking</h2>
<p>The details of one of your bookings.</p></section>

<script>
function showSection() {
  var name = location.hash.replace(/^#/, '').split('/')[0] || 'help';
  var sections = document.getElementsByTagName('section');
  for (var i = 0; i < sections.length; i++) {
    sections[i].className = sections[i].id === name ? 'shown' : '';
  }
}
window.addEventListener('hashchange', showSection);
showSection();
</script>
</body>
</html>
)";

}  // namespace

// The page is a constant and the handler captures nothing, so these routes need neither a lock nor
// the passenger records, and a request's query or token has no effect on the answer.
void addPageRoutes(const RestRoutes& routes) {
    // The charset is named in the header as well as in the page, because the text mixes Chinese
    // and English and must be read as UTF-8.
    auto page = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPage, "text/html; charset=utf-8");
    };
    // Both addresses get a copy of the one handler. A pattern must match the whole path, so "/h5/"
    // does not take the article addresses that lie below it.
    routes.get("/h5/", page);
    routes.get("/h5/index.html", page);
}

}  // namespace ship
